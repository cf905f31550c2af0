#include "settings/Dirscan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/statvfs.h>

namespace vadaru {

namespace {

bool sameChar(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

// Greedy matching with one backtrack point: linear in practice, never
// exponential however many stars the mask has.
bool wildcardMatch(QStringView name, QStringView mask)
{
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == u'?' || sameChar(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

// Appends the files of `folder` (ending with "/") and then visits its
// subfolders.
void ScanDirectory(const QString& folder, const QString& mask, QStringList& list)
{
    if (DriveReady(folder)) {
        // Regular files (and links to them) only: pipes, sockets and devices
        // hold nothing to move, and copying a pipe would wait forever.
        QDirIterator files(folder, QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            files.next();
            const QString name = files.fileName();
            if (matchesMask(name, mask))
                list << folder + name;
        }
    }
    if (DriveReady(folder)) {
        QDirIterator dirs(folder,
                          QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        while (dirs.hasNext()) {
            dirs.next();
            ScanDirectory(folder + dirs.fileName() + u'/', mask, list);
        }
    }
}

} // namespace

void ScanDirectoryTree(const QString& folder, const QString& mask, QStringList& list)
{
    list.clear();
    if (folder.isEmpty())
        return;
    ScanDirectory(folder.endsWith(u'/') ? folder : folder + u'/', mask, list);
}

bool DriveReady(const QString& path)
{
    struct statvfs fs {};
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    return fs.f_bavail > 0 && fs.f_frsize > 0;
}

bool matchesMask(QStringView name, QStringView mask)
{
    if (wildcardMatch(name, mask))
        return true;
    return mask.endsWith(u".*") && wildcardMatch(name, mask.chopped(2));
}

} // namespace vadaru

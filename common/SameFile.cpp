/*
 * Reduces file names to comparable identities and reports the first clash as a message. The checks
 * among outputs and against input files compare keys from identityOf, which asks the file system
 * and falls back to canonicalMissing for a name that stat cannot reach. The folder check compares
 * canonical paths instead, because it needs the parent folder and the file name separately.
 * Nothing is locked or remembered between calls, so an answer holds for the file system as it was
 * during the check.
 */
#include "common/SameFile.h"

#include "common/OutsideFile.h"
#include "common/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

namespace vadaru {

namespace {

// The canonical form of a path that does not exist (yet): its nearest
// existing folder resolved, the rest appended as written.
QString canonicalMissing(const QString& path)
{
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A dangling link is written through, at its target.
    const QFileInfo link(absolute);
    if (link.isSymLink())
        absolute = QDir::cleanPath(link.absoluteDir().absoluteFilePath(link.symLinkTarget()));
    QString rest;
    QString existing = absolute;
    // Moves missing components from existing to rest, last one first: with only /data present,
    // /data/a/x.png ends as /data plus /a/x.png.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing || parent.isEmpty())
            break; // the root, or a name that names nothing
        rest = QStringLiteral("/") + QFileInfo(existing).fileName() + rest;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return (canonical.isEmpty() ? existing : canonical) + rest;
}

// What a name resolves to, as a key: an existing file's device and inode,
// or the canonical path at which a missing one would be made.
QString identityOf(const QString& path)
{
    struct stat st {};
    // stat follows links, so a link and its target, or two hard links, get one key. The device
    // belongs in it because inode numbers are unique only within one file system.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("inode %1 %2").arg(st.st_dev).arg(st.st_ino);
    return QStringLiteral("path ") + canonicalMissing(path);
}

} // namespace

std::optional<QString> sameFileMessage(const std::vector<NamedOutput>& outputs)
{
    // The outputs by identity; a map folder's pictures make hundreds.
    QHash<QString, std::size_t> seen;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const QString identity = identityOf(outputs[k].path);
        const auto at = seen.constFind(identity);
        if (at == seen.constEnd()) {
            seen.insert(identity, k);
            continue;
        }
        const std::size_t i = *at;
        // Both names must be written in place. If /dev/stdout is redirected to out.txt, the two
        // share a key, but out.txt given by name is replaced by a rename, so that pair is still
        // reported.
        if (isWrittenInPlace(outputs[i].path) && isWrittenInPlace(outputs[k].path))
            continue;
        const QString option =
            outputs[i].option == outputs[k].option
                ? outputs[i].option
                : outputs[i].option + QStringLiteral(" und ") + outputs[k].option;
        // Both texts go into a single arg call, so a "%2" inside an option or file name is not
        // taken for a placeholder.
        return QStringLiteral("%1 nennen dieselbe Datei %2: die eine Ausgabe würde die andere "
                              "ersetzen.")
            .arg(option, quotedFileName(outputs[k].path));
    }
    return std::nullopt;
}

std::optional<QString> overReadFileMessage(const std::vector<NamedOutput>& outputs,
                                           const std::vector<NamedOutput>& read)
{
    for (const NamedOutput& input : read) {
        if (isWrittenInPlace(input.path))
            continue;
        const QString identity = identityOf(input.path);
        for (const NamedOutput& output : outputs) {
            // The output is not excused for being written in place: /dev/stdout redirected to the
            // input file matches here too.
            if (identityOf(output.path) == identity)
                return QStringLiteral("%1 nennt die Datei %2, die %3 liest: sie würde ersetzt.")
                    .arg(output.option, quotedFileName(output.path), input.option);
        }
    }
    return std::nullopt;
}

std::optional<QString> intoFolderMessage(const std::vector<NamedOutput>& outputs,
                                         const NamedOutput& folder,
                                         const std::function<bool(const QString&)>& taken)
{
    // The folder may not exist yet; its path then takes the same form as that of a missing output,
    // so the two can be compared as text.
    const QString canonicalFolder = QFileInfo(folder.path).exists()
                                        ? QFileInfo(folder.path).canonicalFilePath()
                                        : canonicalMissing(folder.path);
    for (const NamedOutput& output : outputs) {
        const QFileInfo info(output.path);
        const QString where =
            info.exists() ? info.canonicalFilePath() : canonicalMissing(output.path);
        const QFileInfo resolved(where);
        // Only direct children of the folder match, and taken is asked about the resolved name, so
        // a link elsewhere that points into the folder is judged by its target's name.
        if (resolved.path() == canonicalFolder && taken(resolved.fileName()))
            return QStringLiteral("%1 nennt eine Datei %2 im Ordner von %3, die dieser "
                                  "ersetzen würde.")
                .arg(output.option, quotedFileName(output.path), folder.option);
    }
    return std::nullopt;
}

} // namespace vadaru

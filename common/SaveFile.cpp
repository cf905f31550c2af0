#include "common/SaveFile.h"

#include "common/ErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace vadaru {

namespace {

QString quoted(const QString& path)
{
    return QStringLiteral("\u201E%1\u201C").arg(QDir::toNativeSeparators(path));
}

QString notRegular(const QString& path)
{
    return QStringLiteral("%1 ist keine gewöhnliche Datei und wird nicht ersetzt.")
        .arg(quoted(path));
}

// Regular files are replaced by rename; FIFOs and character devices are
// written in place; a missing file is created beside its siblings.
enum class TargetKind { Missing, Regular, Direct };

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isDescriptorName(const QString& path)
{
    static const char16_t* const prefixes[] = {u"/dev/stdout", u"/dev/stderr", u"/dev/fd/",
                                               u"/proc/self/fd/"};
    for (const char16_t* prefix : prefixes)
        if (path.startsWith(QStringView(prefix)))
            return true;
    return false;
}

// Whether this process may write (and, with `more`, search) the path, by its
// effective user: root passes everywhere but on a read-only file system or
// an immutable file. errno tells why not.
bool mayWrite(const QString& path, int more = 0)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | more, AT_EACCESS) == 0;
}

// In a folder with the sticky bit (/tmp) only the owner of a file, of the
// folder or root may rename over it.
bool mayReplaceIn(const QString& folder, const QString& file)
{
    struct stat dir {};
    struct stat target {};
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0 ||
        ::stat(QFile::encodeName(file).constData(), &target) != 0)
        return true; // the writer finds and reports whatever this is
    const uid_t user = ::geteuid();
    return !(dir.st_mode & S_ISVTX) || user == 0 || user == dir.st_uid || user == target.st_uid;
}

// Where a missing target is created: through a dangling link, at its target.
QString missingTargetPath(const QString& path)
{
    struct stat link {};
    if (::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QFileInfo(path).symLinkTarget();
    return path;
}

// What is at the path, or a German message why nothing can be written there.
std::variant<TargetKind, QString> classifyTarget(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("Es ist kein Dateiname angegeben.");
    if (path.endsWith(u'/'))
        return QStringLiteral("%1 ist ein Ordner, keine Datei.").arg(quoted(path));
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        // An open descriptor by name ("/dev/stdout" redirected to a file) is
        // written where it stands: a rename would swap the file away under it.
        if (S_ISREG(st.st_mode) && isDescriptorName(path))
            return TargetKind::Direct;
        if (S_ISREG(st.st_mode))
            return TargetKind::Regular;
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
            return TargetKind::Direct;
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("%1 ist ein Ordner, keine Datei.").arg(quoted(path));
        return notRegular(path);
    }
    const int error = errno;
    if (error == ELOOP)
        return QStringLiteral("%1 ist ein symbolischer Link, der im Kreis verweist.")
            .arg(quoted(path));
    if (error == ENOTDIR)
        return QStringLiteral("Der Pfad %1 führt durch eine Datei, die kein Ordner ist.")
            .arg(quoted(path));
    if (error != ENOENT)
        return withReason(QStringLiteral("Auf %1 kann nicht zugegriffen werden").arg(quoted(path)),
                          errnoReason(error));

    // A dangling link is written through, so its target's folder counts.
    const QString folder = QFileInfo(missingTargetPath(path)).path();
    if (!isFolder(folder))
        return QStringLiteral("Den Ordner %1 gibt es nicht.").arg(quoted(folder));
    return TargetKind::Missing;
}

// A FIFO without a reader would block the open for good; wait a few seconds
// for one to come, then give up.
int openDirectTarget(const QByteArray& native)
{
    for (int attempt = 0;; ++attempt) {
        // Appending: a descriptor's file keeps what was written to it before.
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || attempt == 50)
            return fd;
        QThread::msleep(100);
    }
}

// Writes all the bytes to the descriptor; 0, or the errno value that
// stopped it.
int writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        left -= n;
    }
    return 0;
}

std::optional<QString> writeDirectly(const QString& fileName, const QByteArray& bytes)
{
    const int fd = openDirectTarget(QFile::encodeName(fileName));
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO)
            return QStringLiteral("Aus %1 liest niemand; es wurde nichts geschrieben.")
                .arg(quoted(fileName));
        return withReason(
            QStringLiteral("Die Datei %1 kann nicht geöffnet werden").arg(quoted(fileName)),
            errnoReason(error));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        return withReason(QStringLiteral("In %1 konnte nicht vollständig geschrieben werden")
                              .arg(quoted(fileName)),
                          errnoReason(error));
    return std::nullopt;
}

// Writes the bytes to a new temporary file beside `target`, with the
// permissions the target has (or a new file would get); its name, or the
// German message.
std::variant<QString, QString> writeBeside(const QString& target, const QString& shown,
                                           const QByteArray& bytes)
{
    QByteArray name = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const QString reason = errnoReason(errno);
        return std::variant<QString, QString>(
            std::in_place_index<1>,
            withReason(QStringLiteral("Die Datei %1 kann nicht angelegt werden").arg(quoted(shown)),
                       reason));
    }
    struct stat old {};
    mode_t mode = 0;
    if (::stat(QFile::encodeName(target).constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error = ::fchmod(fd, mode) == 0 ? writeAll(fd, bytes) : errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    const QString temporary = QFile::decodeName(name);
    if (error != 0) {
        ::unlink(name.constData());
        return std::variant<QString, QString>(
            std::in_place_index<1>,
            withReason(QStringLiteral("Die Datei %1 konnte nicht vollständig geschrieben werden")
                           .arg(quoted(shown)),
                       errnoReason(error)));
    }
    return std::variant<QString, QString>(std::in_place_index<0>, temporary);
}

} // namespace

std::optional<QString> saveFilesTogether(const std::vector<FileToSave>& files)
{
    const auto labelled = [](const FileToSave& file, const QString& message) {
        return file.option.isEmpty() ? message : QStringLiteral("%1: %2").arg(file.option, message);
    };
    struct Prepared {
        QString temporary;
        QString target;
    };
    std::vector<Prepared> prepared;
    std::vector<const FileToSave*> direct;
    const auto discard = [&prepared] {
        for (const Prepared& p : prepared)
            ::unlink(QFile::encodeName(p.temporary).constData());
    };
    const QString untouched =
        files.size() > 1 ? QStringLiteral(" Keine der Dateien wurde geschrieben.") : QString();
    for (const FileToSave& file : files) {
        const auto target = classifyTarget(file.path);
        if (const QString* message = std::get_if<QString>(&target)) {
            discard();
            return labelled(file, *message) + untouched;
        }
        const TargetKind kind = std::get<TargetKind>(target);
        if (kind == TargetKind::Direct) {
            direct.push_back(&file);
            continue;
        }
        // Through a link, the file it points to is replaced, as QSaveFile does.
        const QString real = kind == TargetKind::Regular ? QFileInfo(file.path).canonicalFilePath()
                                                         : missingTargetPath(file.path);
        auto written = writeBeside(real, file.path, file.bytes);
        if (written.index() == 1) {
            discard();
            return labelled(file, std::get<1>(written)) + untouched;
        }
        prepared.push_back({std::get<0>(written), real});
    }
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        if (::rename(QFile::encodeName(prepared[k].temporary).constData(),
                     QFile::encodeName(prepared[k].target).constData()) != 0) {
            const int error = errno;
            for (std::size_t rest = k; rest < prepared.size(); ++rest)
                ::unlink(QFile::encodeName(prepared[rest].temporary).constData());
            return withReason(QStringLiteral("Die Datei %1 kann nicht gespeichert werden")
                                  .arg(quoted(prepared[k].target)),
                              errnoReason(error));
        }
    }
    for (const FileToSave* file : direct) {
        if (auto error = writeDirectly(file->path, file->bytes))
            return labelled(*file, *error);
    }
    return std::nullopt;
}

bool isWrittenInPlace(const QString& path)
{
    if (isDescriptorName(path))
        return true;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

std::optional<QString> checkOutputTarget(const QString& path)
{
    if (path.startsWith(u'-'))
        return QStringLiteral("%1 sieht aus wie eine Option, nicht wie ein Dateiname (eine Datei "
                              "dieses Namens geht als \u201E./%2\u201C).")
            .arg(quoted(path), path);
    const auto target = classifyTarget(path);
    if (const QString* message = std::get_if<QString>(&target))
        return *message;
    // A descriptor by name is written through what is open already.
    if (isDescriptorName(path))
        return std::nullopt;
    const TargetKind kind = std::get<TargetKind>(target);
    if (kind == TargetKind::Direct) {
        if (!mayWrite(path)) {
            const QString reason = errnoReason(errno);
            return withReason(
                QStringLiteral("In %1 darf nicht geschrieben werden").arg(quoted(path)), reason);
        }
        return std::nullopt;
    }
    // A regular file is replaced by a new one made beside it (through a link,
    // beside the link's target); a missing one is made in its folder.
    const QString file =
        kind == TargetKind::Regular ? QFileInfo(path).canonicalFilePath() : missingTargetPath(path);
    const QString folder = QFileInfo(file).path();
    if (!mayWrite(folder, X_OK)) {
        const QString reason = errnoReason(errno);
        return withReason(QStringLiteral("%1 kann nicht geschrieben werden, denn in den Ordner "
                                         "%2 darf nicht geschrieben werden")
                              .arg(quoted(path), quoted(folder)),
                          reason);
    }
    if (kind == TargetKind::Regular) {
        if (!mayWrite(file)) {
            const QString reason = errnoReason(errno);
            return withReason(QStringLiteral("Die vorhandene Datei %1 ist schreibgeschützt und "
                                             "wird nicht ersetzt")
                                  .arg(quoted(path)),
                              reason);
        }
        if (!mayReplaceIn(folder, file))
            return QStringLiteral("Die vorhandene Datei %1 gehört einem anderen Benutzer in einem "
                                  "geschützten Ordner und kann nicht ersetzt werden.")
                .arg(quoted(path));
    }
    return std::nullopt;
}

std::optional<QString> saveFileAtomically(const QString& fileName, const QByteArray& bytes,
                                          SpecialTargets special)
{
    const auto target = classifyTarget(fileName);
    if (const QString* message = std::get_if<QString>(&target))
        return *message;
    if (std::get<TargetKind>(target) == TargetKind::Direct) {
        if (special == SpecialTargets::Refuse)
            return notRegular(fileName);
        return writeDirectly(fileName, bytes);
    }

    const QString shown = QDir::toNativeSeparators(fileName);
    // Unbuffered, so that a short write shows here: a buffered QSaveFile
    // loses it in its final flush and commits the cut-off file.
    QSaveFile file(fileName);
    // errno, where the failing call set it, is more exact than Qt's text.
    const auto failureReason = [&file](int error) {
        return error != 0 ? errnoReason(error) : fileErrorReason(file);
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = failureReason(errno);
        return withReason(
            QStringLiteral("Die Datei \u201E%1\u201C kann nicht angelegt werden").arg(shown),
            reason);
    }
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        file.cancelWriting();
        // The reason where the system named it (a size limit is no full disk).
        const QString reason = errnoReason(error);
        if (!reason.isEmpty())
            return withReason(QStringLiteral("Die Datei \u201E%1\u201C konnte nicht vollständig "
                                             "geschrieben werden")
                                  .arg(shown),
                              reason);
        return QStringLiteral("Die Datei \u201E%1\u201C konnte nicht vollständig geschrieben "
                              "werden (Datenträger voll?).")
            .arg(shown);
    }
    errno = 0;
    if (!file.commit()) {
        const QString reason = failureReason(errno);
        return withReason(
            QStringLiteral("Die Datei \u201E%1\u201C kann nicht gespeichert werden").arg(shown),
            reason);
    }
    return std::nullopt;
}

} // namespace vadaru

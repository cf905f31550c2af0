// Writes a whole file atomically: the bytes go to a temporary file beside the
// target, which is renamed over it only once everything is written. A full
// disk, a size limit or a crash never leaves a cut-off file where a good one
// was. Every file the program writes goes through here.
//
// Renaming over a target is right only for a regular file (or a link to
// one). An existing FIFO or character device is written directly, as any
// Unix tool does, so "/dev/stdout" or a pipe works as a target; any other
// existing target (a folder, a socket, a link loop) is refused unchanged.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vadaru {

// Checks an output name before any long work starts, so that a run never
// ends in a refusal: nothing when the name can be written, otherwise a German
// message. Refuses an empty name, a name that looks like an option ("-x"),
// a folder, a folder that does not exist (or a path through a file), an
// existing target that is neither a regular file (or a link to one) nor a
// FIFO or character device, a folder this user may not write into, and an
// existing file this user may not replace (write-protected, or another
// user's in a folder with the sticky bit). Opens nothing, so a FIFO's reader
// sees no end.
std::optional<QString> checkOutputTarget(const QString& path);

// Whether the name is written into where it stands rather than replaced: an
// existing FIFO or character device, or an open descriptor by name
// ("/dev/stdout", "/dev/fd/3"). Such a name is used as given, without the
// extension a picture's name otherwise gets.
bool isWrittenInPlace(const QString& path);

// What the writer does with an existing FIFO or character device: an export
// writes into it; a settings file or its backup is never anything but a
// regular file, so there it is refused like any other special file.
enum class SpecialTargets { WriteInto, Refuse };

// Nothing on success, otherwise a German message naming the file.
std::optional<QString> saveFileAtomically(const QString& fileName, const QByteArray& bytes,
                                          SpecialTargets special = SpecialTargets::WriteInto);

// One file of a result that is written whole or not at all.
struct FileToSave {
    QString option; // prefixes its message ("--tabelle"); empty for none
    QString path;
    QByteArray bytes;
};

// Writes several files as one result: each regular file goes to a temporary
// file beside its target first, and only when all are written are they
// renamed over their targets, so a full disk or a size limit leaves every
// older file as it was. FIFOs and devices, which cannot be taken back, are
// written last. Nothing on success, otherwise the German message of the
// first file that failed.
std::optional<QString> saveFilesTogether(const std::vector<FileToSave>& files);

} // namespace vadaru

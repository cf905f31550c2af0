// Writes a whole file atomically: the bytes go to a temporary file beside the
// target, which is renamed over it only once everything is written. A full
// disk, a size limit or a crash never leaves a cut-off file where a good one
// was. Every file the program writes goes through here.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vadaru {

// Nothing on success, otherwise a German message naming the file.
std::optional<QString> saveFileAtomically(const QString& fileName, const QByteArray& bytes);

} // namespace vadaru

// The check of an output file's name before a sweep starts, so that hours
// of runs are never lost to a name that cannot be written.
#pragma once

#include <QString>

#include <optional>

namespace vadaru {

// A German message when the name is empty, looks like an option, names a
// folder, lies in a folder that does not exist, or names an existing file
// that is neither a regular file nor a FIFO or character device.
std::optional<QString> checkOutputName(const QString& path);

} // namespace vadaru

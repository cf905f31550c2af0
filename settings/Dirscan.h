// Lists the files of a folder tree, for moving the settings files. The caller
// owns the result list.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vadaru {

// Empties `list`, then appends the full path of every file in `folder` and in
// all its subfolders whose name matches `mask`: a folder's own files first,
// each subfolder finished before the next (depth first), entries in the order
// the system delivers them. Hidden files are listed, folders never; symbolic
// links to folders are not descended, so a link to a parent ends. An empty
// `folder` gives an empty list.
void ScanDirectoryTree(const QString& folder, const QString& mask, QStringList& list);

// True when the file system that holds `path` has free space for this user.
bool DriveReady(const QString& path);

// "*" any run of characters, "?" one character, letter case ignored; a mask
// ending in ".*" also matches as if that ending were not there, so "*.*"
// matches every name, also one without a dot.
bool matchesMask(QStringView name, QStringView mask);

} // namespace vadaru

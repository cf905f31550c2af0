// Two outputs of one run that name one file: the second write would replace
// the first, and a result would be lost without a word. Names are compared
// by what they resolve to, not as text: "t.tsv" and "./t.tsv", a link and
// its target, "c" for a picture (written as "c.png") and "c.png".
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vadaru {

struct NamedOutput {
    QString option; // as the user gave it, e.g. "--csv"
    QString path;   // the name that will be written (extension rule applied)
};

// Nothing when every output names its own file, otherwise the German message
// naming the first two that meet. An existing file is known by its device
// and inode, a missing one by its canonical path (the nearest existing
// folder resolved, links followed). Outputs that are written into where they
// stand (FIFOs, character devices, "/dev/stdout") may share a target: each
// write goes after the other and neither replaces the other.
std::optional<QString> sameFileMessage(const std::vector<NamedOutput>& outputs);

// Nothing unless an output resolves to a file the run reads (its data, its
// schedule, its experiment file, the picture it repeats): the output would
// replace what the run was made from. A FIFO or device read is no file kept.
std::optional<QString> overReadFileMessage(const std::vector<NamedOutput>& outputs,
                                           const std::vector<NamedOutput>& read);

// The same for a folder the run writes many files into (the map of every
// week): nothing unless one of the outputs resolves to a file in the folder
// whose name `taken` says the run writes there.
std::optional<QString> intoFolderMessage(const std::vector<NamedOutput>& outputs,
                                         const NamedOutput& folder,
                                         const std::function<bool(const QString&)>& taken);

} // namespace vadaru

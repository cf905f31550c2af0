// The settings of a file-save dialog and the one function that shows it.
// Windows keep the settings and ask the function for a file name, so tests
// can answer in its place without a modal dialog.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace vadaru {

struct FileType {
    QString name;
    QString mask; // masks separated by ';', e.g. "*.htm;*.html"
};

struct TFileSaveDialog {
    QString title; // empty: the system's own title
    QString okCaption = QStringLiteral("Speichern");
    QList<FileType> fileTypes;
    int FilterIndex = 1; // counts from 1
    QString DefaultExt;  // added when a typed name has none
    // Where the dialog opens; the function sets it to the folder of the
    // chosen file, so the next time it opens where the user saved last.
    QString InitialDir;
    // Off where the caller asks about every file it replaces itself.
    bool confirmOverwrite = true;
};

// Shows the dialog and returns the chosen file name, or nothing when the user
// cancels; the file type the user picked becomes the dialog's FilterIndex.
using FileNameQuestion = std::function<std::optional<QString>(TFileSaveDialog& dialog)>;

// The desktop's save dialog over `parent`.
std::optional<QString> askSaveFileName(QWidget* parent, TFileSaveDialog& dialog);

} // namespace vadaru

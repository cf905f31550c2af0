// Message boxes whose text may quote a file's name or contents. Qt guesses
// whether a message box's text is rich text; a picture's comment holding
// "<img src=…>" would then be drawn, not shown. Every message box of the
// program goes through here: plain text, control characters replaced.
#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace vadaru {

// The error box, set up but not shown (for tests).
std::unique_ptr<QMessageBox> plainErrorBox(QWidget* parent, const QString& title,
                                           const QString& message);

// Shows the error modally.
void showPlainError(QWidget* parent, const QString& title, const QString& message);

// Shows a note modally.
void showPlainInformation(QWidget* parent, const QString& title, const QString& message);

// Asks a yes/no question, "No" the default; true for "Yes".
bool askPlainQuestion(QWidget* parent, const QString& title, const QString& question);

} // namespace vadaru

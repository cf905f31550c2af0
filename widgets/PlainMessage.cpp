/*
 * Builds the program's message boxes in one helper, plainBox, which turns off rich text and passes
 * the message through plainMessageText. The error, information and question functions differ in
 * icon and buttons, and the showing ones run the box modally.
 */
#include "widgets/PlainMessage.h"

#include "common/OutsideFile.h"

#include <QMessageBox>

namespace vadaru {

namespace {

std::unique_ptr<QMessageBox> plainBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons)
{
    // The constructor gets no text, so the message is set after the format is fixed and is not
    // examined for markup.
    auto box = std::make_unique<QMessageBox>(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(plainMessageText(text));
    return box;
}

} // namespace

std::unique_ptr<QMessageBox> plainErrorBox(QWidget* parent, const QString& title,
                                           const QString& message)
{
    return plainBox(QMessageBox::Critical, parent, title, message, QMessageBox::Ok);
}

void showPlainError(QWidget* parent, const QString& title, const QString& message)
{
    // The temporary pointer keeps the box alive until exec returns, then deletes it.
    plainErrorBox(parent, title, message)->exec();
}

void showPlainInformation(QWidget* parent, const QString& title, const QString& message)
{
    plainBox(QMessageBox::Information, parent, title, message, QMessageBox::Ok)->exec();
}

bool askPlainQuestion(QWidget* parent, const QString& title, const QString& question)
{
    const auto box = plainBox(QMessageBox::Question, parent, title, question,
                              QMessageBox::Yes | QMessageBox::No);
    // Enter therefore answers "No", so a hasty key press does not confirm.
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

} // namespace vadaru

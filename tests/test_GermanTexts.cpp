// Qt's own dialog texts in German whatever the locale: the save dialog a
// user of a C.UTF-8 machine sees beside the program's German titles.
#include "GermanTexts.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QPushButton>

using namespace vadaru;

namespace {

QStringList dialogTexts()
{
    QFileDialog dialog(nullptr, QStringLiteral("Tabelle und Bild speichern"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return {dialog.labelText(QFileDialog::LookIn), dialog.labelText(QFileDialog::FileName),
            dialog.labelText(QFileDialog::FileType), dialog.labelText(QFileDialog::Reject)};
}

TEST(GermanTexts, QtsDialogsSpeakGermanUnderTheCLocale)
{
    const QLocale pinned;
    QLocale::setDefault(QLocale::c());
    const QStringList english = dialogTexts();
    ASSERT_TRUE(installGermanQtTexts()) << "qt6-translations-l10n is missing";
    const QStringList german = dialogTexts();
    QLocale::setDefault(pinned);

    EXPECT_EQ(english.first(), QStringLiteral("Look in:")) << "without the translations";
    EXPECT_EQ(german, (QStringList{"Suchen in:", "Datei&name:", "Dateien des Typs:", "Abbrechen"}));
    EXPECT_EQ(ApplicationTitle, QStringLiteral("Vadaru Simulator"));
}

} // namespace

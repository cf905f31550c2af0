// Qt's own dialog texts in German whatever the locale: the save dialog a
// user of a C.UTF-8 machine sees beside the program's German titles.
#include "widgets/GermanTexts.h"

#include "widgets/FileSaveDialog.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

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

// Within a session the save dialog opens in the folder where the user saved
// last, not in the working folder again.
TEST(FileSaveDialog, OpensInTheFolderOfTheLastChosenFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a")));
    const QString folder = QDir(dir.filePath(QStringLiteral("a"))).canonicalPath();
    TFileSaveDialog settings;
    settings.fileTypes = {{QStringLiteral("HTML"), QStringLiteral("*.html")}};
    settings.DefaultExt = QStringLiteral("html");
    QString opened;
    // Answers the dialog once it runs: notes where it opened, picks `name`.
    const auto answer = [&opened](const QString& name) {
        QTimer::singleShot(0, [&opened, name] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            opened = box->directory().canonicalPath();
            box->selectFile(name);
            static_cast<QDialog*>(box)->accept(); // as the OK button does
        });
    };
    answer(folder + QStringLiteral("/x.html"));
    ASSERT_EQ(askSaveFileName(nullptr, settings), folder + QStringLiteral("/x.html"));
    EXPECT_EQ(QDir(settings.InitialDir).canonicalPath(), folder);
    answer(QStringLiteral("y.html"));
    EXPECT_EQ(askSaveFileName(nullptr, settings), folder + QStringLiteral("/y.html"));
    EXPECT_EQ(opened, folder);
}

} // namespace

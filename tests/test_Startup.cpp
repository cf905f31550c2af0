// Program start through the built executable, without a display: the
// command-line modes answer, the windowed start says why it cannot open, and
// none of them touches the settings.
#include "tests/QtPrinters.h"
#include "tests/SmallGrid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

TEST(Startup, WithoutADisplayNoModeTouchesTheSettings)
{
    // An empty stdoutStart or stderrPart demands nothing of that stream: a prefix of length zero
    // equals it, and every text contains the empty one.
    struct Case {
        QStringList args;
        int exitCode;
        const char* stdoutStart;
        const char* stderrPart;
    };
    // The exit codes tell the outcomes apart: 0 for a mode that did its work, 1 for the missing
    // display, 2 for options used in the wrong place. The headless case asks for zero weeks, so
    // the table header is enough to recognise it.
    const Case cases[] = {
        {{"--help"}, 0, "Aufruf: vadaru", ""},
        {{"--version"}, 0, "vadaru ", ""},
        {{"--headless", "--quiet", "--wochen", "0", "--infizierte", "0", "--neu-infizierte", "0"},
         0,
         "Woche\t",
         ""},
        {{}, 1, "", "Keine grafische Oberfläche"},
        // Options of the command line without --headless say where they belong.
        {{"--variiere", "wochen=1:2:1"}, 2, "", "Eine Reihe läuft ohne Fenster"},
        {{"--wochen", "3"}, 2, "", "--wochen gilt nur ohne Fenster"},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test may itself run on a desktop or with a Qt platform chosen; an inherited variable
        // could let the window open.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // Settings would be written below this folder, which is new for each case, so anything
        // found there comes from this start alone.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        // The expected messages are German.
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        runOnSmallGrid(env);

        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VADARU_EXE), c.args);
        // -1 waits without a time limit; exit code and output are read only after the process has
        // ended.
        process.waitForFinished(-1);
        const QString args = c.args.join(u' ');
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << args.toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << args.toStdString();
        const QString start = QString::fromUtf8(c.stdoutStart);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).left(start.size()), start)
            << args.toStdString();
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                        .contains(QString::fromUtf8(c.stderrPart)))
            << args.toStdString();
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList())
            << "no settings folder for: " << args.toStdString();
    }
}

} // namespace

// Program start: decides the mode from the command line before any
// application object exists, since a GUI application aborts without a
// display. Without arguments the main window opens; --headless, --help and
// --version work without a display and touch no settings.
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/Desktop.h"
#include "settings/Formpos.h"
#include "widgets/GermanTexts.h"
#include "app/HeadlessMode.h"
#include "simulation/Population.h"
#include "common/QtWorkerThread.h"
#include "chart/XYGrafikUnit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool hasOption(int argc, char* argv[], const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

void setProgramIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("vadaru"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VADARU_VERSION));
}

int runCommandLine(int argc, char* argv[])
{
    // Drawing a chart or a map with its text takes a GUI application; the
    // offscreen platform gives one without a display. Everything else needs
    // no more than the core, which also spares a run that only prints the
    // reading of the font configuration a GUI application does as it ends.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const bool infoOnly = hasOption(argc, argv, "--help") || hasOption(argc, argv, "--version");
    std::unique_ptr<QCoreApplication> app;
    if (!infoOnly && vadaru::drawsPictures(given)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QtMessageHandler previous = qInstallMessageHandler(vadaru::severeMessagesOnly);
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    setProgramIdentity();
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return vadaru::runHeadless(arguments);
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int runWindowed(int argc, char* argv[])
{
    using namespace vadaru;
    // An option of the command line given without --headless: say where it
    // belongs rather than that it is unknown.
    for (int i = 1; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (const OptionSpec* option = findOption(name)) {
            return fail(option->sweepOnly()
                            ? QStringLiteral("%1 läuft ohne Fenster: \"vadaru --headless "
                                             "%2 ...\" (siehe --help).")
                                  .arg(option->takes(Mode::Sweep)
                                           ? QStringLiteral("Eine Reihe")
                                           : QStringLiteral("Eine Anpassung"),
                                       name)
                            : QStringLiteral("%1 gilt nur ohne Fenster: \"vadaru --headless %1 "
                                             "...\" (siehe --help).")
                                  .arg(name));
        }
    }
    if (!displayAvailable()) {
        return fail(QStringLiteral("Keine grafische Oberfläche (weder DISPLAY noch "
                                   "WAYLAND_DISPLAY ist gesetzt).\nOhne Fenster rechnet "
                                   "\"vadaru --headless\" (siehe --help)."),
                    ExitNoDisplay);
    }

    // Where the settings live is settled before any window exists.
    Formpos formpos;

    QApplication app(argc, argv);
    setProgramIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("de.raderuz.vadaru"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/de.raderuz.vadaru.png")));
    if (QCoreApplication::arguments().size() > 1) {
        // Qt's own options (-platform, -style ...) are gone by now.
        return fail(QStringLiteral("Unbekannte Option \"%1\" (siehe --help).")
                        .arg(QCoreApplication::arguments().at(1)));
    }
    // The program speaks German; so do Qt's own dialogs ("Abbrechen").
    installGermanQtTexts();

    // Nothing is drawn unless Qt's image code has the worker it waits for.
    if (!reserveQtWorkerThread())
        return fail(noThreadMessage());
    const auto gridSize = testGridSize();
    if (const auto* message = std::get_if<QString>(&gridSize))
        return fail(*message);

    // The chart measures its text, which needs the application's fonts.
    XYGrafikUnit chart;
    Random random;
    Population population(random, std::get<int>(gridSize));
    Desktop desktop(chart, formpos, random, population);
    desktop.mainWindow().show();
    return QApplication::exec();
}

// A pool thread that never started would make the pool's shutdown at exit
// wait for it for good: then the process ends without the static clean-up.
int leave(int exitCode)
{
    if (vadaru::qtWorkerThreadLost()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    vadaru::guardStandardStreams();
    // A file-size limit ends a write with EFBIG, which the writer reports in
    // German; the signal's default would kill the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that goes away (`| head`) ends a write with EPIPE, which is
    // lost output (exit code 3), not a kill by the signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (hasOption(argc, argv, "--headless") || hasOption(argc, argv, "--help") ||
        hasOption(argc, argv, "--version"))
        return leave(runCommandLine(argc, argv));
    return leave(runWindowed(argc, argv));
}

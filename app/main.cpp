// Program start: decides the mode from the command line before any
// application object exists, since a GUI application aborts without a display.
#include "HeadlessMode.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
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

// Keeps only errors; the offscreen platform's start-up notes (such as a
// missing XDG_RUNTIME_DIR in a container) would mix into the status lines.
void severeMessagesOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char* argv[])
{
    // A headless run draws the chart's text, which takes a GUI application;
    // the offscreen platform gives one without a display. --help and
    // --version need no more than the core.
    const bool infoOnly = hasOption(argc, argv, "--help") || hasOption(argc, argv, "--version");
    std::unique_ptr<QCoreApplication> app;
    if (hasOption(argc, argv, "--headless") && !infoOnly) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QtMessageHandler previous = qInstallMessageHandler(severeMessagesOnly);
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("vadaru"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VADARU_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return vadaru::runHeadless(arguments);
}

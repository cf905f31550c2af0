// Program start: decides the mode from the command line before any
// application object exists, since a GUI application aborts without a display.
#include "HeadlessMode.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vadaru"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VADARU_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return vadaru::runHeadless(arguments);
}

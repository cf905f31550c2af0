// From the click on "Simulieren" to the finished table of a default run in
// the main window, with the reset done ahead (as the window does it while
// the user types) and without (the run resets for itself), alternately.
// Runs on any Qt platform; bench/run.sh uses the offscreen one.
//
//   bench_click [pairs] [karte [ms]]    karte: with the map window open, recording;
//                                       ms: its frame interval during the run
#include "app/Desktop.h"
#include "app/Kartenfenster.h"
#include "settings/Formpos.h"
#include "simulation/Population.h"
#include "simulation/Random.h"
#include "chart/XYGrafikUnit.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using namespace vadaru;

int main(int argc, char* argv[])
{
    // Settings of its own, so that the user's are neither read nor written.
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    Formpos formpos(dir.filePath(QStringLiteral("vadaru")));
    QApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    XYGrafikUnit chart;
    Random random(7);
    Population population(random);
    Desktop desktop(chart, formpos, random, population);
    MainWindow& window = desktop.mainWindow();
    const bool withMap = argc > 2 && std::strcmp(argv[2], "karte") == 0;
    window.setErrorReport([](const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::exit(1);
    });
    window.show();
    if (withMap)
        desktop.map().open();
    if (withMap && argc > 3)
        desktop.map().setFrameInterval(std::max(0, std::atoi(argv[3])));
    QApplication::processEvents();

    std::vector<double> ms[2];
    for (int k = 0; k < 2 * pairs; ++k) {
        const bool ahead = k % 2 == 0;
        if (ahead)
            std::as_const(population).PopulationGrid(); // waits until the reset ahead is done
        else
            population.cancelResetAhead();
        const auto start = std::chrono::steady_clock::now();
        window.Berechnenbutton->click(); // returns with the table and the chart shown
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ms[ahead].push_back(took.count());
        std::printf("%s: %.0f ms (%s)\n", ahead ? "reset ahead" : "own reset  ", took.count(),
                    qPrintable(window.windowTitle()));
    }
    for (int ahead : {1, 0}) {
        std::sort(ms[ahead].begin(), ms[ahead].end());
        std::printf("median click to finished table%s, %s: %.0f ms\n",
                    withMap ? " with the map window open" : "", ahead ? "reset ahead" : "own reset",
                    ms[ahead][ms[ahead].size() / 2]);
    }
    window.close();
    return 0;
}

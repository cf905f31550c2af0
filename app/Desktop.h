// The program's windows, built and connected in one place: the main window,
// the results table window and the map window. A run of the main window
// fills the table and, while it is open, the map; the table's menu and the
// chart's context menu open the others; every window the program opens is
// placed where it covers least of the main window's inputs and chart and of
// the other windows, whole on the screen.
//
// The Desktop owns the windows; the chart, the settings, the generator and
// the population belong to the caller and outlive it.
#pragma once

#include "app/Kartenfenster.h"
#include "app/MainWindow.h"
#include "app/ScenarioWindow.h"
#include "app/Tabellenformular.h"

#include <QRect>
#include <QSize>

namespace vadaru {

class Desktop {
public:
    Desktop(XYGrafikUnit& chart, Formpos& formpos, Random& random, Population& population);
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    MainWindow& mainWindow() { return m_main; }
    TTabellenform& table() { return m_table; }
    Kartenfenster& map() { return m_map; }
    ScenarioWindow& scenarios() { return m_scenarios; }
    // "Szenarien…" (Strg+R) in the chart's context menu.
    QAction* scenariosAction() const { return m_scenariosAction; }

private:
    // Where `window` of `frame` size goes: clear of the main window and of
    // the other shown windows.
    QRect place(const QWidget& window, QSize frame, int minHeight) const;

    // Declared before the main window, which takes them in its constructor
    // and is destroyed first.
    TTabellenform m_table;
    Kartenfenster m_map;
    MainWindow m_main;
    // Runs on the main window's population: destroyed before it.
    ScenarioWindow m_scenarios;
    QAction* m_scenariosAction = nullptr;
};

} // namespace vadaru

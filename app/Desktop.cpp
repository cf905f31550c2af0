/*
 * Builds the windows, hooks their openers together and chooses where each secondary one appears.
 * The constructor gives the scenario, table and map windows a placement callback that leads back
 * to place(). That function gathers the current screen, main window and visible windows into a
 * scene, and placeWindow turns the scene into a rectangle.
 */
#include "app/Desktop.h"

#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QLabel>
#include <QScreen>

namespace vadaru {

Desktop::Desktop(XYGrafikUnit& chart, Formpos& formpos, Random& random, Population& population)
    : m_main(chart, formpos, random, population, m_table, m_map), m_scenarios(m_main)
{
    m_scenarios.setPlacement(
        [this](QSize frame, int minHeight) { return place(m_scenarios, frame, minHeight); });
    // Beside "Maßnahmen…", before the help items. Strg+R ("Reihe"): the
    // fields take Strg+E for the end of the line.
    m_scenariosAction = new QAction(QStringLiteral("Szenarien…"), m_main.Image1);
    m_scenariosAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(m_scenariosAction, &QAction::triggered, &m_scenarios, &ScenarioWindow::open);
    const QList<QAction*> items = m_main.Image1->actions();
    const qsizetype help = items.indexOf(m_main.helpAction());
    // insertAction puts the entry before the given action: with the help action at index 4, that
    // is before items[3]. If the help action is first or absent (index 0 or -1), nullptr appends
    // the entry at the end.
    m_main.Image1->insertAction(help > 0 ? items[help - 1] : nullptr, m_scenariosAction);
    m_table.setMapOpener([this] { m_map.open(); });
    m_table.setPlacement(
        [this](QSize frame, int minHeight) { return place(m_table, frame, minHeight); });
    m_map.setPlacement(
        [this](QSize frame, int minHeight) { return place(m_map, frame, minHeight); });
}

QRect Desktop::place(const QWidget& window, QSize frame, int minHeight) const
{
    const QScreen* screen = m_main.screen() ? m_main.screen() : window.screen();
    PlacementScene scene;
    scene.available = screen->availableGeometry();
    scene.owner = m_main.frameGeometry();
    scene.ownerControls = m_main.controlsFrame();
    // The window being placed must not count as an obstacle to itself, and hidden windows cover
    // nothing.
    for (const QWidget* other :
         {static_cast<const QWidget*>(&m_table), static_cast<const QWidget*>(&m_map),
          static_cast<const QWidget*>(&m_scenarios)})
        if (other != &window && other->isVisible())
            scene.others << other->frameGeometry();
    return placeWindow(frame, minHeight, scene);
}

} // namespace vadaru

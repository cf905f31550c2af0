#include "Desktop.h"

#include "WindowPlacement.h"

#include <QScreen>

namespace vadaru {

Desktop::Desktop(XYGrafikUnit& chart, Formpos& formpos, Random& random, Population& population)
    : m_main(chart, formpos, random, population, m_table, m_map)
{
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
    for (const QWidget* other :
         {static_cast<const QWidget*>(&m_table), static_cast<const QWidget*>(&m_map)})
        if (other != &window && other->isVisible())
            scene.others << other->frameGeometry();
    return placeWindow(frame, minHeight, scene);
}

} // namespace vadaru

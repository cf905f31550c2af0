/*
 * Paints the exposed part of one week's population map from cached square tiles and turns a widget
 * point back into a grid position. display picks week and zoom, fits the widget's size to them and
 * asks for a repaint; a negative week shrinks it to nothing. Cached tiles outlive such a switch,
 * since week and zoom level are part of their key.
 */
#include "app/MapView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace vadaru {

namespace {

constexpr int TileSize = 256;
// About 64 MB of rendered tiles.
constexpr int TileCachePixels = 16 * 1024 * 1024;

} // namespace

MapView::MapView(const PopulationMap& map, QWidget* parent)
    : QWidget(parent), m_map(map), m_tiles(TileCachePixels)
{
    // Qt no longer clears the background, so paintEvent has to fill the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapView::display(int weekIndex, MapZoom zoom)
{
    m_week = weekIndex;
    m_zoom = zoom;
    const int side = weekIndex >= 0 ? mapPixels(m_map, zoom) : 0;
    if (size() != QSize(side, side))
        resize(side, side);
    update();
}

std::optional<QPoint> MapView::personAt(QPoint point) const
{
    // Negative points are refused before scaling: the division cuts toward zero, so x = -1 at 4
    // pixels per person would become column 0.
    if (m_week < 0 || point.x() < 0 || point.y() < 0)
        return std::nullopt;
    const int column = point.x() * m_zoom.personsPerPixel / m_zoom.pixelsPerPerson;
    const int row = point.y() * m_zoom.personsPerPixel / m_zoom.pixelsPerPerson;
    if (row >= m_map.gridSize() || column >= m_map.gridSize())
        return std::nullopt;
    return QPoint(column, row);
}

void MapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().window());
    if (m_week < 0)
        return;
    std::size_t level = 0;
    while (level + 1 < mapZoomLevels().size() && !(mapZoomLevels()[level] == m_zoom))
        ++level;
    for (int ty = exposed.top() / TileSize; ty <= exposed.bottom() / TileSize; ++ty)
        for (int tx = exposed.left() / TileSize; tx <= exposed.right() / TileSize; ++tx) {
            // Tile column 3, row 2 gives 2 * 65536 + 3 in the low 32 bits; both must stay below
            // 65536 or keys would collide.
            const quint64 key = (quint64(m_week) << 40) | (quint64(level) << 32) |
                                (quint64(ty) << 16) | quint64(tx);
            QImage* tile = m_tiles.object(key);
            if (!tile) {
                const QRect area(tx * TileSize, ty * TileSize, TileSize, TileSize);
                auto image = std::make_unique<QImage>(renderMap(m_map, m_week, m_zoom, area));
                const int cost = std::max(1, image->width() * image->height());
                tile = image.get();
                m_tiles.insert(key, image.release(), cost);
            }
            painter.drawImage(QPoint(tx * TileSize, ty * TileSize), *tile);
        }
}

} // namespace vadaru

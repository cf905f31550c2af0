// The map of the map window at one zoom level, as large as the whole map
// (the window's scroll area shows a part of it). It paints what is exposed
// from tiles it renders from the PopulationMap once and keeps; it reads the
// map, which its window owns.
#pragma once

#include "map/MapImage.h"
#include "map/PopulationMap.h"

#include <QCache>
#include <QImage>
#include <QWidget>

#include <optional>

namespace vadaru {

class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(const PopulationMap& map, QWidget* parent = nullptr);
    // The person (row, column) at a point of the view, or nothing off the grid.
    std::optional<QPoint> personAt(QPoint point) const;
    void display(int weekIndex, MapZoom zoom);
    // Tiles rendered before are stale (a new run, the persons of a week kept).
    void forgetTiles() { m_tiles.clear(); }
    int weekIndex() const { return m_week; }
    MapZoom zoom() const { return m_zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PopulationMap& m_map;
    int m_week = -1;
    MapZoom m_zoom = OverviewZoom;
    QCache<quint64, QImage> m_tiles;
};

} // namespace vadaru

// Pictures of the population map: the colours of the four states, a part of
// the map at a zoom level rendered into a QImage row by row, and the picture
// of one week with its title and legend that is saved as PNG. The window
// shows the same rendering, so the file and the screen agree.
#pragma once

#include "chart/PngWriter.h"
#include "map/PopulationMap.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vadaru {

// The legend's order: new infections first, as in the table's columns.
inline constexpr std::array<MapState, MapStateCount> MapLegendOrder{
    MapState::NewInfection, MapState::Infected, MapState::Vaccinated, MapState::Unaffected};

// The chart's curve colour of a state, and the table's caption.
QRgb mapStateColor(MapState state);
QString mapStateCaption(MapState state);

// The colour of a group of persons: the state colours mixed by their shares,
// except that new infections, once there is one, weigh at least MarkedShare,
// so that a single new case in a block is never averaged away.
inline constexpr double MarkedShare = 0.4;
QRgb mixedColor(const StateCounts& counts);

// A zoom level: one pixel for personsPerPixel × personsPerPixel persons, or
// pixelsPerPerson × pixelsPerPerson pixels for one person; one of the two is 1.
struct MapZoom {
    int personsPerPixel = MapBlock;
    int pixelsPerPerson = 1;
    bool operator==(const MapZoom&) const = default;
};
// From the overview (one pixel per block) to eight pixels per person.
const std::vector<MapZoom>& mapZoomLevels();
inline constexpr MapZoom OverviewZoom{MapBlock, 1};
inline constexpr MapZoom OneToOneZoom{1, 1};

// Width and height of the whole map at a zoom level, in pixels.
int mapPixels(const PopulationMap& map, MapZoom zoom);

// The pixels `area` of the whole map of week `weekIndex` at `zoom`, cut to the
// map. Below one block per pixel the persons of the kept week are shown;
// other weeks show their blocks enlarged.
QImage renderMap(const PopulationMap& map, int weekIndex, MapZoom zoom, QRect area);

// "Woche 7 von 18"
QString mapWeekTitle(const PopulationMap& map, int weekIndex);
// "Woche 7", for a picture drawn while the run goes and its length is not
// known yet.
QString mapWeekTitle(int weekIndex);

// Where the parts of a week's picture lie: the title above, the overview,
// the legend with one colour box per state below.
struct MapPictureLayout {
    QSize size;
    QRect title;
    QRect map;
    std::array<QRect, MapStateCount> swatches; // in MapLegendOrder
};
MapPictureLayout mapPictureLayout(const PopulationMap& map);
// The title is mapWeekTitle(map, weekIndex) unless one is given.
QImage mapPicture(const PopulationMap& map, int weekIndex, const QString& title = {});

// Saves the picture of a week as PNG through the atomic writer. Returns the
// German message, or nothing on success.
// `texts` go into the file as text chunks.
[[nodiscard]] std::optional<QString> saveMapPicture(const PopulationMap& map, int weekIndex,
                                                    const QString& fileName,
                                                    const QString& title = {},
                                                    const TPngTexts& texts = {});
// "woche-07.png" for the week with index 6 of a run of up to `weeks` weeks;
// the number is two digits wide, wider only when `weeks` is 100 or more, so
// that every name a run can write is known before it starts and the names
// sort in week order.
QString mapFileName(int weekIndex, int weeks);

} // namespace vadaru

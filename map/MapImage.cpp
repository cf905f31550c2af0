/*
 * Turns the weeks kept in a PopulationMap into pixels and lays out the captioned picture of one
 * week. The state colours and captions come from the chart's curve looks, and mixedColor blends
 * them for a group of persons. renderMap picks its source by week and zoom: single persons,
 * squares of persons, or whole blocks whose colours pass through a per-thread cache. mapPicture
 * takes its geometry from mapPictureLayout, draws the overview from renderMap and adds title and
 * legend; saveMapPicture hands the result to the PNG writer.
 */
#include "map/MapImage.h"

#include "common/NumberText.h"
#include "chart/PngWriter.h"
#include "chart/SimulationChart.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace vadaru {

namespace {

// The chart's looks are in the order of the run's curves.
const CurveLook& lookOf(MapState state)
{
    switch (state) {
    case MapState::Infected:
        return SimulationCurveLooks[0];
    case MapState::NewInfection:
        return SimulationCurveLooks[1];
    case MapState::Vaccinated:
        return SimulationCurveLooks[2];
    case MapState::Unaffected:
        break;
    }
    return SimulationCurveLooks[3];
}

const std::array<QRgb, MapStateCount>& stateColors()
{
    // Ordered by the numeric value of MapState, because mixedColor and renderMap index the array
    // with the state itself. This differs from both the curve order in lookOf and MapLegendOrder.
    static const std::array<QRgb, MapStateCount> colors{
        mapStateColor(MapState::Unaffected), mapStateColor(MapState::Vaccinated),
        mapStateColor(MapState::Infected), mapStateColor(MapState::NewInfection)};
    return colors;
}

QFont pictureFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    // Pixels, not points, so that the text keeps its proportion to the layout's pixel distances
    // whatever the screen's resolution.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

constexpr int Margin = 10;
constexpr int TitleSize = 20;
constexpr int LegendSize = 14;
constexpr int SwatchSize = 16;
constexpr int LegendRow = 22;

// Colours of whole blocks by their stored counts: a run holds far fewer
// distinct blocks than a week has blocks, and working out a colour takes
// several divisions. Direct-mapped, one per thread and kept from picture to
// picture (a colour depends on nothing but the counts); a slot holds the key
// it was filled for (no whole block stores all four counts as 255, so the
// empty key never matches).
class BlockColorCache {
public:
    // Setting the keys is enough: a slot of m_colors is read only after its key has matched, and
    // by then its colour has been filled in.
    BlockColorCache() { m_keys.fill(~std::uint32_t{0}); }

    // The colours of blocks [first, last] of a row of blocks, into
    // out[first, last].
    void colorRow(const PopulationMap& map, int weekIndex, int blockRow, int first, int last,
                  QRgb* out)
    {
        const std::uint8_t* stored = map.storedRow(weekIndex, blockRow);
        for (int bc = first; bc <= last; ++bc) {
            if (!map.isWholeBlock(blockRow, bc)) {
                out[bc] = mixedColor(map.blockCounts(weekIndex, blockRow, bc));
                continue;
            }
            // The four stored bytes of a block, read as one number, are the key. Multiplication
            // wraps at 32 bits and the top 16 bits of the product choose one of 65536 slots. Two
            // keys that share a slot simply replace each other, which costs a new mix but cannot
            // give a wrong colour, since the whole key is compared.
            std::uint32_t key;
            std::memcpy(&key, stored + static_cast<std::size_t>(bc) * MapStateCount, sizeof key);
            const std::size_t slot = (key * 0x9E3779B1u) >> (32 - SlotBits);
            if (m_keys[slot] != key) {
                m_keys[slot] = key;
                // blockCounts undoes the cap at 255: a block of 256 unaffected is stored as 255,
                // 0, 0, 0 and comes back as 256, while 255, 1, 0, 0 stays as it is. So one key
                // stands for one set of counts.
                m_colors[slot] = mixedColor(map.blockCounts(weekIndex, blockRow, bc));
            }
            out[bc] = m_colors[slot];
        }
    }

private:
    static constexpr int SlotBits = 16;
    std::array<std::uint32_t, std::size_t{1} << SlotBits> m_keys;
    std::array<QRgb, std::size_t{1} << SlotBits> m_colors;
};

QString legendText(MapState state, std::int32_t count)
{
    return QStringLiteral("%1: %2").arg(mapStateCaption(state), formatNumber(u"%.0n", count));
}

} // namespace

QRgb mapStateColor(MapState state)
{
    return toQColor(lookOf(state).color).rgb();
}

QString mapStateCaption(MapState state)
{
    return QString::fromUtf8(lookOf(state).caption);
}

QRgb mixedColor(const StateCounts& counts)
{
    const std::int64_t total = counts.total();
    // No persons means no shares; white also keeps the division below from dividing by zero.
    if (total <= 0)
        return qRgb(255, 255, 255);
    // Weights over the total `scale`: the shares, except that new infections
    // weigh at least MarkedShare once there is one.
    constexpr std::int64_t scale = 1 << 16;
    const std::int64_t fresh = counts[MapState::NewInfection];
    std::int64_t freshWeight = fresh * scale / total;
    std::int64_t restScale = scale - freshWeight;
    const std::int64_t marked = static_cast<std::int64_t>(MarkedShare * scale);
    // With 1 new infection among 256 persons the plain share is 65536 / 256 = 256, below the
    // marked weight of 26214 (0.4 of 65536, cut to a whole number). It is raised to 26214, and the
    // other states share the remaining 39322 in proportion to their counts.
    if (fresh > 0 && freshWeight < marked) {
        freshWeight = marked;
        restScale = scale - marked;
    }
    const std::int64_t rest = total - fresh;
    std::int64_t channel[3] = {0, 0, 0};
    for (std::size_t s = 0; s < MapStateCount; ++s) {
        const auto state = static_cast<MapState>(s);
        // When everyone is newly infected, rest is 0 and freshWeight is already the full scale, so
        // the others weigh nothing. The divisions round down, which leaves the weights at most 2
        // short of the scale, too little to shift a channel by more than rounding does.
        const std::int64_t weight = state == MapState::NewInfection
                                        ? freshWeight
                                        : (rest > 0 ? counts.count[s] * restScale / rest : 0);
        const QRgb c = stateColors()[s];
        channel[0] += weight * qRed(c);
        channel[1] += weight * qGreen(c);
        channel[2] += weight * qBlue(c);
    }
    const auto value = [](std::int64_t sum) {
        return static_cast<int>(std::clamp<std::int64_t>((sum + scale / 2) / scale, 0, 255));
    };
    return qRgb(value(channel[0]), value(channel[1]), value(channel[2]));
}

const std::vector<MapZoom>& mapZoomLevels()
{
    static const std::vector<MapZoom> levels{{16, 1}, {8, 1}, {4, 1}, {2, 1},
                                             {1, 1},  {1, 2}, {1, 4}, {1, 8}};
    return levels;
}

int mapPixels(const PopulationMap& map, MapZoom zoom)
{
    if (zoom.pixelsPerPerson > 1)
        return map.gridSize() * zoom.pixelsPerPerson;
    // Rounded up, so that persons at the edge who do not fill a pixel still get one: 1000 persons
    // at 16 per pixel give 63 pixels.
    return (map.gridSize() + zoom.personsPerPixel - 1) / zoom.personsPerPixel;
}

QImage renderMap(const PopulationMap& map, int weekIndex, MapZoom zoom, QRect area)
{
    const int side = mapPixels(map, zoom);
    // The returned image has the size of the cut area, so a caller asking beyond the map must
    // place it at the cut area's corner.
    area &= QRect(0, 0, side, side);
    if (area.isEmpty() || weekIndex < map.firstKeptWeek() || weekIndex >= map.weekCount())
        return {};
    QImage image(area.size(), QImage::Format_RGB32);
    const int k = zoom.personsPerPixel;
    const int enlarge = zoom.pixelsPerPerson;
    // Persons exist for one week, and at a pixel per block the stored counts already give the
    // answer without reading them.
    const bool persons = weekIndex == map.personsWeekIndex() && k < MapBlock;
    const auto& colors = stateColors();

    // Colours of one row of blocks, worked out once for all its pixel rows.
    std::vector<QRgb> blockColors(static_cast<std::size_t>(map.blocksPerSide()));
    // No row of blocks yet, so the first pixel row that needs block colours works them out.
    int colorsOfBlockRow = -1;
    // Held per thread, so renderings on several threads need no lock. The cache takes 512 KB
    // (65536 slots of 8 bytes), hence on the heap and not in the thread's own storage.
    thread_local const auto cache = std::make_unique<BlockColorCache>();
    // From pixel to person to block: at 8 pixels per person, pixel 200 is person 25, which lies in
    // block 1.
    const int firstBlock = area.left() * k / enlarge / MapBlock;
    const int lastBlock = std::min(map.blocksPerSide() - 1, area.right() * k / enlarge / MapBlock);
    // The block of each pixel column, worked out once instead of per pixel;
    // at a pixel per block a row of pixels is a row of block colours.
    std::vector<int> blockOfColumn;
    const bool pixelPerBlock = k == MapBlock && enlarge == 1;
    if (!persons && !pixelPerBlock) {
        blockOfColumn.resize(static_cast<std::size_t>(area.width()));
        for (int x = 0; x < area.width(); ++x)
            blockOfColumn[static_cast<std::size_t>(x)] = (area.left() + x) * k / enlarge / MapBlock;
    }

    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int personRow = (area.top() + y) * k / enlarge;
        if (persons && k == 1) {
            for (int x = 0; x < area.width(); ++x)
                line[x] = colors[static_cast<std::size_t>(
                    map.person(personRow, (area.left() + x) / enlarge))];
        } else if (persons) {
            // The square of k by k persons under a pixel; personCounts cuts it at the grid's edge,
            // so the shares there refer to the persons present.
            for (int x = 0; x < area.width(); ++x)
                line[x] = mixedColor(map.personCounts(personRow, (area.left() + x) * k, k, k));
        } else {
            const int blockRow = personRow / MapBlock;
            // Neighbouring pixel rows often lie in the same row of blocks, 128 of them at 8 pixels
            // per person, and reuse its colours. blockColors is indexed by the block's column in
            // the whole map, not in the area.
            if (blockRow != colorsOfBlockRow) {
                cache->colorRow(map, weekIndex, blockRow, firstBlock, lastBlock,
                                blockColors.data());
                colorsOfBlockRow = blockRow;
            }
            if (pixelPerBlock)
                std::memcpy(line, blockColors.data() + area.left(),
                            static_cast<std::size_t>(area.width()) * sizeof(QRgb));
            else
                for (int x = 0; x < area.width(); ++x)
                    line[x] = blockColors[static_cast<std::size_t>(
                        blockOfColumn[static_cast<std::size_t>(x)])];
        }
    }
    return image;
}

QString mapWeekTitle(const PopulationMap& map, int weekIndex)
{
    return QStringLiteral("Woche %1 von %2").arg(weekIndex + 1).arg(map.weekCount());
}

MapPictureLayout mapPictureLayout(const PopulationMap& map)
{
    MapPictureLayout layout;
    const int side = mapPixels(map, OverviewZoom);
    const QFontMetrics metrics(pictureFont(LegendSize, false));
    // Two legend columns, as wide as their longest text with the largest count.
    int column = 0;
    // Measured with a fixed eight-digit count instead of the week's own, so the layout stays the
    // same from week to week.
    for (MapState state : MapLegendOrder)
        column = std::max(column,
                          SwatchSize + 6 + metrics.horizontalAdvance(legendText(state, 88888888)));
    column += 2 * Margin;
    const int width = std::max(side, 2 * column) + 2 * Margin;
    layout.title = QRect(Margin, Margin, width - 2 * Margin, TitleSize + 8);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the title covers rows
    // 10 to 37, and the map starts 6 below row 38, at 44.
    layout.map = QRect((width - side) / 2, layout.title.bottom() + 1 + 6, side, side);
    const int legendTop = layout.map.bottom() + 1 + 10;
    const int legendLeft = (width - 2 * column) / 2 + Margin;
    // Filled row by row: entries 0 and 1 in the upper row, 2 and 3 in the lower.
    for (std::size_t i = 0; i < MapStateCount; ++i) {
        const int x = legendLeft + static_cast<int>(i % 2) * column;
        const int y = legendTop + static_cast<int>(i / 2) * LegendRow;
        layout.swatches[i] = QRect(x, y + (LegendRow - SwatchSize) / 2, SwatchSize, SwatchSize);
    }
    layout.size = QSize(width, legendTop + 2 * LegendRow + Margin);
    return layout;
}

QString mapWeekTitle(int weekIndex)
{
    return QStringLiteral("Woche %1").arg(weekIndex + 1);
}

QImage mapPicture(const PopulationMap& map, int weekIndex, const QString& title)
{
    const MapPictureLayout layout = mapPictureLayout(map);
    QImage picture(layout.size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Read through blockCounts, so the week must be one the map still keeps.
    const StateCounts totals = map.weekTotals(weekIndex);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.setFont(pictureFont(TitleSize, true));
    painter.drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter,
                     title.isEmpty() ? mapWeekTitle(map, weekIndex) : title);
    painter.drawImage(layout.map.topLeft(), renderMap(map, weekIndex, OverviewZoom,
                                                      QRect(QPoint(0, 0), layout.map.size())));
    painter.setFont(pictureFont(LegendSize, false));
    for (std::size_t i = 0; i < MapStateCount; ++i) {
        const MapState state = MapLegendOrder[i];
        const QRect swatch = layout.swatches[i];
        painter.fillRect(swatch, QColor(mapStateColor(state)));
        // Wider than needed: the text is left-aligned and its column was measured beforehand, so
        // only the left edge and the height matter.
        const QRect text(swatch.right() + 1 + 6, swatch.center().y() - LegendRow / 2,
                         layout.size.width(), LegendRow);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, legendText(state, totals[state]));
    }
    painter.end();
    return picture;
}

std::optional<QString> saveMapPicture(const PopulationMap& map, int weekIndex,
                                      const QString& fileName, const QString& title,
                                      const TPngTexts& texts)
{
    return writeOpaquePng(mapPicture(map, weekIndex, title), fileName, texts, PngPacking::Quick);
}

QString mapFileName(int weekIndex, int weeks)
{
    // A run of 18 weeks gives two digits, one of 120 gives three, so week index 6 becomes
    // "woche-007.png" there.
    const int digits = std::max(2, static_cast<int>(QString::number(weeks).size()));
    return QStringLiteral("woche-%1.png").arg(weekIndex + 1, digits, 10, QLatin1Char('0'));
}

} // namespace vadaru

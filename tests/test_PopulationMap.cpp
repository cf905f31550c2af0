// The map's block counts, its copy of the persons, the colours and the
// pictures, on small grids against direct counts of the grid.
#include "map/MapImage.h"
#include "map/MapRecorder.h"
#include "simulation/Population.h"
#include "tests/QtPrinters.h"
#include "simulation/VectorIsa.h"
#include "tests/SmallRun.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

#include <random>

using namespace vadaru;

namespace {

std::size_t cell(int n, int r, int c)
{
    return static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(n + 2) +
           static_cast<std::size_t>(c + 1);
}

// The persons of rows [r0, r1) and columns [c0, c1) of an n × n grid, counted one by one.
StateCounts directCount(std::span<const std::uint8_t> grid, int n, int r0, int r1, int c0, int c1)
{
    StateCounts counts;
    for (int r = r0; r < std::min(r1, n); ++r)
        for (int c = c0; c < std::min(c1, n); ++c)
            ++counts.count[std::min<std::size_t>(grid[cell(n, r, c)], 3)];
    return counts;
}

void expectBlocksMatch(const PopulationMap& map, int weekIndex, std::span<const std::uint8_t> grid)
{
    const int n = map.gridSize();
    ASSERT_EQ(map.blocksPerSide(), (n + MapBlock - 1) / MapBlock);
    for (int br = 0; br < map.blocksPerSide(); ++br)
        for (int bc = 0; bc < map.blocksPerSide(); ++bc)
            ASSERT_EQ(map.blockCounts(weekIndex, br, bc),
                      directCount(grid, n, br * MapBlock, (br + 1) * MapBlock, bc * MapBlock,
                                  (bc + 1) * MapBlock))
                << "week index " << weekIndex << ", block " << br << "/" << bc;
}

// A grid with the border ring, every person in a random state 0..4; the
// border holds 0s and 4s as a run leaves it.
std::vector<std::uint8_t> randomGrid(int n, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> grid(static_cast<std::size_t>(n + 2) * (n + 2));
    for (auto& b : grid)
        b = static_cast<std::uint8_t>(generator() % 5);
    for (int i = 0; i < n + 2; ++i)
        grid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(4 * (i % 2));
    return grid;
}

// The census of a week read off a map.
TCensus censusOf(const StateCounts& totals)
{
    return {totals[MapState::NewInfection], totals[MapState::Infected],
            totals[MapState::Vaccinated], totals[MapState::Unaffected]};
}

} // namespace

struct GridCase {
    int size;
    std::uint64_t seed;
};

class MapOfARun : public testing::TestWithParam<GridCase> {};

// Every week of a real run: the blocks equal a direct count of the grid,
// including the partial last row and column of blocks, and their totals are
// the week's census. The map taken from the population's census per block
// (the vaccinated's 1s still waiting in the bitmap) equals the one counted
// from the grid, and so does its copy of the persons; also when the census
// per block is switched on only after seeding, or the grid is written from
// outside halfway, so that it is counted anew.
TEST_P(MapOfARun, BlockCountsEqualTheGridAfterEachWeek)
{
    const GridCase c = GetParam();
    // Each vector path in turn: the map's own block counts and the population's.
    for (const VectorIsa isa : {VectorIsa::plain, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!forceVectorIsa(isa))
            continue;
        // On before the reset, seeding tallies the blocks; there it seeds
        // twice, so that the second seeding finds persons taken.
        const bool onAfterSeeding = isa == VectorIsa::avx2;
        SCOPED_TRACE(isa == VectorIsa::plain  ? "on before the reset, plain"
                     : isa == VectorIsa::avx2 ? "on after seeding, AVX2"
                                              : "on before the reset, AVX-512");
        Random random(c.seed);
        Population population(random, c.size);
        population.setThreadCount(isa == VectorIsa::plain ? 1 : 2);
        if (!onAfterSeeding)
            population.setBlockCensus(true);
        population.ResetPopulation();
        const std::int32_t persons = population.populationSize();
        if (onAfterSeeding) {
            population.SeedInfections(persons / 10, persons / 40 + 1);
        } else {
            population.SeedInfections(persons / 20, persons / 80 + 1);
            population.SeedInfections(persons / 20, persons / 80 + 1);
        }
        population.setBlockCensus(true);
        PopulationMap map;
        map.start(c.size);
        PopulationMap fromCensus;
        fromCensus.start(c.size);
        PopulationMap lastOnly;
        lastOnly.start(c.size);
        for (int week = 0; week < 8; ++week) {
            if (week == 4)
                population.PopulationGrid()[population.cellIndex(c.size - 1, 0)] = stInfected;
            const TCensus census = population.SimulateWeek(persons / 25, 2.7);
            fromCensus.recordWeek(population);
            fromCensus.recordPersons(population.gridView());
            lastOnly.recordLastWeek(population.gridView(), week + 1);
            map.recordWeek(population.PopulationGrid());
            map.recordPersons(population.PopulationGrid());
            expectBlocksMatch(map, week, population.PopulationGrid());
            EXPECT_EQ(censusOf(map.weekTotals(week)), census) << "week index " << week;
            ASSERT_EQ(lastOnly.weekCount(), week + 1);
            ASSERT_EQ(lastOnly.firstKeptWeek(), week);
            ASSERT_EQ(lastOnly.personsWeekIndex(), week);
            for (int br = 0; br < map.blocksPerSide(); ++br)
                for (int bc = 0; bc < map.blocksPerSide(); ++bc) {
                    ASSERT_EQ(fromCensus.blockCounts(week, br, bc), map.blockCounts(week, br, bc))
                        << "week index " << week << ", block " << br << "/" << bc;
                    ASSERT_EQ(lastOnly.blockCounts(week, br, bc), map.blockCounts(week, br, bc))
                        << "last week only, week index " << week << ", block " << br << "/" << bc;
                }
            for (int r = 0; r < c.size; ++r)
                for (int col = 0; col < c.size; ++col) {
                    ASSERT_EQ(fromCensus.person(r, col), map.person(r, col))
                        << "week index " << week << ", person " << r << "/" << col;
                    ASSERT_EQ(lastOnly.person(r, col), map.person(r, col))
                        << "last week only, week index " << week << ", person " << r << "/" << col;
                }
        }
        EXPECT_EQ(map.weekCount(), 8);
    }
    ASSERT_TRUE(forceVectorIsa(std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MapOfARun,
                         testing::Values(GridCase{16, 1}, GridCase{37, 2}, GridCase{48, 3},
                                         GridCase{50, 4}, GridCase{73, 5}, GridCase{100, 6},
                                         GridCase{1, 7}, GridCase{96, 8}, GridCase{128, 9},
                                         GridCase{544, 11}, GridCase{336, 10}),
                         [](const testing::TestParamInfo<GridCase>& p) {
                             return "size" + std::to_string(p.param.size);
                         });

// A full block of one state holds 256 persons, one more than a byte: the
// stored counts must still give it back exactly, for every state, also where
// the last blocks are partial.
TEST(PopulationMap, FullBlocksOfOneStateCountExactly)
{
    for (std::uint8_t state = 0; state <= 4; ++state) {
        for (int n : {32, 45}) {
            std::vector<std::uint8_t> grid(static_cast<std::size_t>(n + 2) * (n + 2), state);
            PopulationMap map;
            map.start(n);
            map.recordWeek(grid);
            expectBlocksMatch(map, 0, grid);
            EXPECT_EQ(map.blockCounts(0, 0, 0)[static_cast<MapState>(std::min<int>(state, 3))],
                      256);
        }
    }
    // 255 of one state and one of another is not a full block of the first.
    const int n = 16;
    std::vector<std::uint8_t> grid(static_cast<std::size_t>(n + 2) * (n + 2), 1);
    grid[cell(n, 15, 15)] = 0;
    PopulationMap map;
    map.start(n);
    map.recordWeek(grid);
    EXPECT_EQ(map.blockCounts(0, 0, 0)[MapState::Vaccinated], 255);
    EXPECT_EQ(map.blockCounts(0, 0, 0)[MapState::Unaffected], 1);
}

// The two-bit copy gives back every person's state (3 and 4 both as a new
// infection), on widths that are and are not multiples of the packing, and
// counts any rectangle, clipped to the grid, as a direct count does.
TEST(PopulationMap, PersonCopyRoundTripsEveryState)
{
    for (int n : {1, 7, 8, 13, 37, 64}) {
        const std::vector<std::uint8_t> grid = randomGrid(n, static_cast<std::uint32_t>(n));
        PopulationMap map;
        map.start(n);
        map.recordWeek(grid);
        map.recordPersons(grid);
        EXPECT_EQ(map.personsWeekIndex(), 0);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(static_cast<int>(map.person(r, c)), std::min<int>(grid[cell(n, r, c)], 3))
                    << n << ": " << r << "/" << c;
        std::mt19937 generator(42);
        for (int i = 0; i < 200; ++i) {
            const int r = static_cast<int>(generator() % static_cast<unsigned>(n + 3)) - 1;
            const int c = static_cast<int>(generator() % static_cast<unsigned>(n + 3)) - 1;
            const int h = static_cast<int>(generator() % 17);
            const int w = static_cast<int>(generator() % 17);
            ASSERT_EQ(map.personCounts(r, c, h, w),
                      directCount(grid, n, std::max(r, 0), r + h, std::max(c, 0), c + w))
                << n << ": " << r << "/" << c << " " << h << "×" << w;
        }
    }
}

// A second run on the same map takes over the first one's weeks: what it
// records reads as on a fresh map, and the map holds no more than the
// longer of the two runs.
TEST(PopulationMap, ASecondRunReusesTheWeeksOfTheFirst)
{
    const int n = 40;
    PopulationMap reused;
    reused.start(n);
    for (std::uint32_t w = 0; w < 3; ++w)
        reused.recordWeek(randomGrid(n, 30 + w));
    const std::size_t threeWeeks = reused.bytesHeld();
    reused.start(n);
    PopulationMap fresh;
    fresh.start(n);
    for (std::uint32_t w = 0; w < 2; ++w) {
        const std::vector<std::uint8_t> grid = randomGrid(n, 50 + w);
        reused.recordWeek(grid);
        fresh.recordWeek(grid);
    }
    EXPECT_EQ(reused.weekCount(), 2);
    EXPECT_EQ(reused.bytesHeld(), threeWeeks);
    for (int w = 0; w < 2; ++w)
        for (int br = 0; br < reused.blocksPerSide(); ++br)
            for (int bc = 0; bc < reused.blocksPerSide(); ++bc)
                ASSERT_EQ(reused.blockCounts(w, br, bc), fresh.blockCounts(w, br, bc))
                    << w << ": " << br << "/" << bc;
    // Another grid size starts afresh.
    reused.start(n + 16);
    EXPECT_EQ(reused.bytesHeld(), 0u);
}

// A caller that has drawn the weeks so far lets them go: the map then holds
// one week's counts however many weeks pass, and the kept week reads as before.
TEST(PopulationMap, ForgettingEarlierWeeksHoldsOneWeek)
{
    const int n = 40;
    PopulationMap all;
    PopulationMap latest;
    all.start(n);
    latest.start(n);
    std::size_t oneWeek = 0;
    for (std::uint32_t w = 0; w < 6; ++w) {
        const std::vector<std::uint8_t> grid = randomGrid(n, 10 + w);
        all.recordWeek(grid);
        latest.recordWeek(grid);
        latest.forgetEarlierWeeks();
        oneWeek = oneWeek == 0 ? latest.bytesHeld() : oneWeek;
        EXPECT_EQ(latest.bytesHeld(), oneWeek) << w;
    }
    EXPECT_EQ(all.bytesHeld(), 6 * oneWeek);
    EXPECT_EQ(latest.weekCount(), 6);
    EXPECT_EQ(latest.firstKeptWeek(), 5);
    for (int br = 0; br < latest.blocksPerSide(); ++br)
        for (int bc = 0; bc < latest.blocksPerSide(); ++bc)
            ASSERT_EQ(latest.blockCounts(5, br, bc), all.blockCounts(5, br, bc));
    EXPECT_TRUE(renderMap(latest, 4, OverviewZoom, QRect(0, 0, 3, 3)).isNull());
    EXPECT_EQ(mapPicture(latest, 5, QStringLiteral("Woche 6")),
              mapPicture(all, 5, QStringLiteral("Woche 6")));
}

// The names of a run's pictures are fixed by the weeks it may run, so that
// all of them are known before it starts and sort in week order.
TEST(MapImage, FileNamesAreAsWideAsTheLongestRunAllows)
{
    EXPECT_EQ(mapFileName(0, 3), QStringLiteral("woche-01.png"));
    EXPECT_EQ(mapFileName(8, 99), QStringLiteral("woche-09.png"));
    EXPECT_EQ(mapFileName(8, 100), QStringLiteral("woche-009.png"));
    EXPECT_EQ(mapFileName(299, 300), QStringLiteral("woche-300.png"));
}

TEST(MapImage, ColourFollowsTheSharesAndStressesNewInfections)
{
    const QRgb green = mapStateColor(MapState::Unaffected);
    const QRgb navy = mapStateColor(MapState::Vaccinated);
    const QRgb red = mapStateColor(MapState::Infected);
    const QRgb maroon = mapStateColor(MapState::NewInfection);
    EXPECT_EQ(green, qRgb(0, 128, 0));
    EXPECT_EQ(navy, qRgb(0, 0, 128));
    EXPECT_EQ(red, qRgb(255, 0, 0));
    EXPECT_EQ(maroon, qRgb(128, 0, 0));

    struct Case {
        std::array<std::int32_t, 4> counts; // unaffected, vaccinated, infected, new
        QRgb expected;
    };
    const Case cases[] = {
        {{256, 0, 0, 0}, green},
        {{0, 256, 0, 0}, navy},
        {{0, 0, 9, 0}, red},
        {{128, 128, 0, 0}, qRgb(0, 64, 64)},
        {{192, 0, 64, 0}, qRgb(64, 96, 0)},
        {{0, 0, 0, 256}, maroon},
        // New infections weigh at least 40 %, more only by their share.
        {{255, 0, 0, 1}, qRgb(51, 77, 0)},
        {{0, 255, 0, 1}, qRgb(51, 0, 77)},
        {{128, 0, 0, 128}, qRgb(64, 64, 0)},
        {{0, 0, 0, 0}, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        StateCounts counts;
        counts.count = c.counts;
        EXPECT_EQ(mixedColor(counts), c.expected)
            << c.counts[0] << " " << c.counts[1] << " " << c.counts[2] << " " << c.counts[3];
    }
}

// One newly infected person among 255 others marks its block in the
// overview, clearly (at least 40 % of the maroon), and only that block.
TEST(MapImage, ABlockWithOneNewInfectionIsMarked)
{
    const int n = 40;
    std::vector<std::uint8_t> grid(static_cast<std::size_t>(n + 2) * (n + 2), 1);
    grid[cell(n, 20, 37)] = 4;
    PopulationMap map;
    map.start(n);
    map.recordWeek(grid);
    const QImage overview = renderMap(map, 0, OverviewZoom, QRect(0, 0, 3, 3));
    ASSERT_EQ(overview.size(), QSize(3, 3));
    // The partial block (2, 1) holds 127 vaccinated persons and one new case.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(overview.pixel(x, y),
                      x == 2 && y == 1 ? qRgb(51, 0, 77) : mapStateColor(MapState::Vaccinated))
                << x << "/" << y;
}

// Zoomed in, the kept week shows its persons; an earlier week can only show
// its blocks, enlarged.
TEST(MapImage, ZoomShowsPersonsOfTheKeptWeekAndBlocksOfOthers)
{
    const int n = 37;
    const std::vector<std::uint8_t> first = randomGrid(n, 1);
    const std::vector<std::uint8_t> last = randomGrid(n, 2);
    PopulationMap map;
    map.start(n);
    map.recordWeek(first);
    map.recordWeek(last);
    map.recordPersons(last);

    for (MapZoom zoom : mapZoomLevels()) {
        const int side = mapPixels(map, zoom);
        const QImage full = renderMap(map, 1, zoom, QRect(0, 0, side, side));
        ASSERT_EQ(full.size(), QSize(side, side));
        // A part rendered alone equals the same part of the whole.
        const QRect part(side / 3, side / 4, side / 2, side / 2);
        EXPECT_EQ(renderMap(map, 1, zoom, part), full.copy(part));
        for (int y = 0; y < side; y += 3)
            for (int x = 0; x < side; x += 2) {
                const int k = zoom.personsPerPixel;
                const int e = zoom.pixelsPerPerson;
                const int r = y * k / e;
                const int c = x * k / e;
                const StateCounts expected = k == MapBlock
                                                 ? map.blockCounts(1, r / MapBlock, c / MapBlock)
                                                 : directCount(last, n, r, r + k, c, c + k);
                ASSERT_EQ(full.pixel(x, y), mixedColor(expected))
                    << k << ":" << e << " at " << x << "/" << y;
            }
    }

    const QImage earlier = renderMap(map, 0, OneToOneZoom, QRect(0, 0, n, n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            ASSERT_EQ(earlier.pixel(x, y),
                      mixedColor(map.blockCounts(0, y / MapBlock, x / MapBlock)));
    EXPECT_TRUE(renderMap(map, 2, OverviewZoom, QRect(0, 0, 3, 3)).isNull());
}

// The recorder in a whole run: one map week per table row, each equal to the
// census of that row, the persons of the last week kept, every report passed on.
TEST(MapRecorder, RecordsEveryWeekOfARunAndKeepsTheLastGrid)
{
    struct CensusSink : CountingSink {
        std::vector<TCensus> census;
        void AddRow(const TWeekResult& row) override
        {
            CountingSink::AddRow(row);
            census.push_back(row.Census);
        }
    };
    Random random(11);
    Population population(random, 45);
    CensusSink inner;
    PopulationMap map;
    MapRecorder recorder(inner, population, map);
    int notified = 0;
    recorder.setWeekRecorded([&] { ++notified; });
    TSimulationInputs inputs = smallRun(12);
    ASSERT_FALSE(RunSimulation(inputs, recorder, population));
    ASSERT_GE(inner.rows, 1);
    EXPECT_EQ(inner.ends, 1);
    ASSERT_EQ(map.weekCount(), inner.rows);
    EXPECT_EQ(notified, inner.rows + 1);
    for (int w = 0; w < map.weekCount(); ++w)
        EXPECT_EQ(censusOf(map.weekTotals(w)), inner.census[static_cast<std::size_t>(w)]);
    EXPECT_EQ(map.personsWeekIndex(), map.weekCount() - 1);
    for (int r = 0; r < 45; ++r)
        for (int c = 0; c < 45; ++c)
            ASSERT_EQ(static_cast<int>(map.person(r, c)),
                      std::min<int>(population.PopulationGrid()[population.cellIndex(r, c)], 3));

    // The copy survives the population's next reset; a new run starts a new map.
    population.ResetPopulation();
    EXPECT_EQ(map.personsWeekIndex(), map.weekCount() - 1);
    inputs.Wochen = 0;
    ASSERT_FALSE(RunSimulation(inputs, recorder, population));
    EXPECT_EQ(map.weekCount(), 0);
    EXPECT_EQ(map.personsWeekIndex(), -1);

    // Recording the last week only gives that week as recording every week
    // does, the census per block left off, with one notice at the end.
    inputs.Wochen = 12;
    PopulationMap taken[2];
    for (const bool lastOnly : {false, true}) {
        SCOPED_TRACE(lastOnly ? "last week only" : "every week");
        Random again(11);
        Population same(again, 45);
        CountingSink sink;
        PopulationMap& kept = taken[lastOnly];
        MapRecorder last(sink, same, kept,
                         lastOnly ? MapRecorder::Weeks::LastOnly : MapRecorder::Weeks::Every);
        int notices = 0;
        last.setWeekRecorded([&] { ++notices; });
        ASSERT_FALSE(RunSimulation(inputs, last, same));
        ASSERT_EQ(kept.weekCount(), inner.rows);
        EXPECT_EQ(notices, lastOnly ? 1 : inner.rows + 1);
        EXPECT_EQ(censusOf(kept.weekTotals(kept.weekCount() - 1)), inner.census.back());
        EXPECT_EQ(kept.personsWeekIndex(), kept.weekCount() - 1);
    }
    const int week = taken[0].weekCount() - 1;
    for (int br = 0; br < taken[0].blocksPerSide(); ++br)
        for (int bc = 0; bc < taken[0].blocksPerSide(); ++bc)
            ASSERT_EQ(taken[1].blockCounts(week, br, bc), taken[0].blockCounts(week, br, bc));
    for (int r = 0; r < 45; ++r)
        for (int c = 0; c < 45; ++c)
            ASSERT_EQ(taken[1].person(r, c), taken[0].person(r, c));
}

// The saved picture: PNG of the layout's size, the overview at its place,
// the legend boxes in the state colours.
TEST(MapImage, SavedPictureReadsBackWithMapAndLegend)
{
    const int n = 50;
    const std::vector<std::uint8_t> grid = randomGrid(n, 3);
    PopulationMap map;
    map.start(n);
    map.recordWeek(grid);
    const MapPictureLayout layout = mapPictureLayout(map);
    EXPECT_EQ(layout.map.size(), QSize(4, 4));

    QTemporaryDir dir;
    const QString file = dir.filePath(mapFileName(0, map.weekCount()));
    EXPECT_TRUE(file.endsWith(u"/woche-01.png"));
    ASSERT_FALSE(saveMapPicture(map, 0, file));
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), "png");
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), layout.size);
    for (std::size_t i = 0; i < MapStateCount; ++i)
        EXPECT_EQ(saved.pixel(layout.swatches[i].center()), mapStateColor(MapLegendOrder[i])) << i;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(saved.pixel(layout.map.topLeft() + QPoint(x, y)),
                      mixedColor(map.blockCounts(0, y, x)));
    // The title is drawn in black somewhere in its band.
    bool dark = false;
    for (int y = layout.title.top(); y <= layout.title.bottom(); ++y)
        for (int x = layout.title.left(); x <= layout.title.right(); ++x)
            dark = dark || qGray(saved.pixel(x, y)) < 64;
    EXPECT_TRUE(dark);

    // A name that cannot be written (a path through a file) is reported.
    const QString blocked = file + QStringLiteral("/woche.png");
    const std::optional<QString> error = saveMapPicture(map, 0, blocked);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"woche-01.png")) << error->toStdString();
}

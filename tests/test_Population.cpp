#include "simulation/Population.h"
#include "tests/CaseNames.h"
#include "simulation/Measures.h"
#include "simulation/PopulationOracle.h"
#include "simulation/VectorIsa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <deque>
#include <numeric>

using namespace vadaru;

namespace {

// Hands out prepared draws, so that the reference rules can be checked on
// cases worked out by hand.
struct ScriptedRandom {
    std::deque<std::uint32_t> ints;
    std::deque<double> reals;
    std::uint32_t below(std::uint32_t n)
    {
        EXPECT_FALSE(ints.empty());
        const std::uint32_t v = ints.front();
        ints.pop_front();
        EXPECT_LT(v, n);
        return v;
    }
    double real()
    {
        EXPECT_FALSE(reals.empty());
        const double v = reals.front();
        reals.pop_front();
        return v;
    }
};

std::vector<std::uint8_t> persons(const PopulationOracle<ScriptedRandom>& o)
{
    std::vector<std::uint8_t> out;
    for (int r = 0; r < o.n; ++r)
        for (int c = 0; c < o.n; ++c)
            out.push_back(o.grid[o.index(r, c)]);
    return out;
}

TEST(PopulationOracle, HandWorkedCases)
{
    struct Case {
        const char* what;
        std::pair<int, int> infectious;
        double rate;
        std::vector<std::uint32_t> ints;
        std::vector<double> reals;
        std::vector<std::uint8_t> expected; // 3 x 3 persons after one week
        TCensus census;
        Regeln rules = Regeln::Standard;
    };
    const Case cases[] = {
        {"a person later in the scan is infectious next week",
         {0, 0},
         1.0,
         {2, 2},
         {0.5},
         {2, 0, 0, 0, 3, 0, 0, 0, 0},
         {1, 1, 0, 7}},
        {"a person earlier in the scan stays newly infected",
         {1, 1},
         1.0,
         {0, 1},
         {0.5},
         {0, 4, 0, 0, 2, 0, 0, 0, 0},
         {1, 1, 0, 7}},
        {"aiming at oneself hits the person below",
         {1, 1},
         1.0,
         {1, 1},
         {0.5},
         {0, 0, 0, 0, 2, 0, 0, 3, 0},
         {1, 1, 0, 7}},
        {"aiming below the last row changes no person",
         {2, 2},
         1.0,
         {2, 1},
         {0.5},
         {0, 0, 0, 0, 0, 0, 0, 0, 2},
         {0, 1, 0, 8}},
        {"fraction 0.75 adds an attempt when u > 2/3",
         {0, 1},
         1.75,
         {1, 2, 1, 0},
         {0.7},
         {4, 2, 3, 0, 0, 0, 0, 0, 0},
         {2, 1, 0, 6}},
        {"fraction 0.75 adds none when u <= 2/3",
         {0, 1},
         1.75,
         {1, 2},
         {0.6},
         {0, 2, 3, 0, 0, 0, 0, 0, 0},
         {1, 1, 0, 7}},
        {"rate 0.4 makes no attempt but draws u",
         {1, 1},
         0.4,
         {},
         {0.99},
         {0, 0, 0, 0, 2, 0, 0, 0, 0},
         {0, 1, 0, 8}},
        {"mean rule: fraction 0.4 adds an attempt when u < 0.4",
         {1, 1},
         0.4,
         {2, 0},
         {0.39},
         {0, 0, 0, 0, 2, 0, 3, 0, 0},
         {1, 1, 0, 7},
         Regeln::Epidemiologisch},
        {"mean rule: fraction 0.4 adds none when u = 0.4",
         {1, 1},
         0.4,
         {},
         {0.4},
         {0, 0, 0, 0, 2, 0, 0, 0, 0},
         {0, 1, 0, 8},
         Regeln::Epidemiologisch},
        {"mean rule: fraction 0.75 adds an attempt when u = 0.7",
         {0, 1},
         1.75,
         {1, 2, 1, 0},
         {0.7},
         {4, 2, 3, 0, 0, 0, 0, 0, 0},
         {2, 1, 0, 6},
         Regeln::Epidemiologisch},
        {"mean rule: a negative rate makes no attempt",
         {1, 1},
         -1.5,
         {},
         {0.0},
         {0, 0, 0, 0, 2, 0, 0, 0, 0},
         {0, 1, 0, 8},
         Regeln::Epidemiologisch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRandom random;
        PopulationOracle<ScriptedRandom> oracle(random, 3);
        oracle.grid[oracle.index(c.infectious.first, c.infectious.second)] = 3;
        random.ints.assign(c.ints.begin(), c.ints.end());
        random.reals.assign(c.reals.begin(), c.reals.end());
        const TCensus census = oracle.week(0, c.rate, c.rules);
        EXPECT_EQ(persons(oracle), c.expected);
        EXPECT_EQ(census, c.census);
        EXPECT_TRUE(random.ints.empty() && random.reals.empty()) << "every draw used";
    }
}

TEST(PopulationOracle, HandWorkedShuffleAndVaccination)
{
    ScriptedRandom random;
    PopulationOracle<ScriptedRandom> oracle(random, 2);
    // i=0 takes 2; position 0 is no longer 0, so i=1 keeps still; i=2 (already
    // changed) exchanges with 3; i=3 exchanges with the untouched 1.
    random.ints = {2, 0, 3, 1};
    oracle.reset();
    EXPECT_EQ(oracle.order, (std::vector<std::int32_t>{2, 0, 3, 1}));

    oracle.grid[oracle.index(0, 1)] = 2; // person 1 is infected before its turn
    const TCensus census = oracle.week(2, 0.0);
    EXPECT_EQ(oracle.order, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(census, (TCensus{0, 1, 2, 1}));
}

std::vector<std::uint8_t> gridOf(const Population& p)
{
    const auto g = p.PopulationGrid();
    return {g.begin(), g.end()};
}

std::vector<std::int32_t> orderOf(const Population& p)
{
    const auto o = p.VaccinationOrder();
    return {o.begin(), o.end()};
}

struct Scenario {
    int size;
    std::int32_t infected;
    std::int32_t newlyInfected;
    std::vector<std::pair<std::int32_t, double>> weeks; // vaccinations, rate
    bool infectiousEdges = false; // every person on the outer ring starts infectious
    Regeln rules = Regeln::Standard;
};

// Runs the scenario `runs` times on one population and one oracle, as the
// program does run after run. The grid is compared after every week, or with
// `lazyGrid` only at the end of a run: reading the grid is what brings it up
// to date, so the weeks in between must not depend on it.
void expectSameAsOracle(const Scenario& s, std::uint64_t seed, int threads, int runs = 1,
                        bool lazyGrid = false, bool shareEverySweep = false)
{
    SCOPED_TRACE(::testing::Message() << "size " << s.size << " seed " << seed << " threads "
                                      << threads << " rules " << static_cast<int>(s.rules));
    Random fastRandom(seed), oracleRandom(seed);
    Population fast(fastRandom, s.size);
    fast.setThreadCount(threads);
    fast.setRegeln(s.rules);
    if (shareEverySweep)
        fast.setSharedSweepMinimum(1);
    PopulationOracle<Random> oracle(oracleRandom, s.size);

    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run);
        fast.ResetPopulation();
        oracle.reset();
        ASSERT_EQ(orderOf(fast), oracle.order);
        ASSERT_EQ(gridOf(fast), oracle.grid);

        fast.SeedInfections(s.infected, s.newlyInfected);
        oracle.seed(s.infected, s.newlyInfected);
        if (s.infectiousEdges) {
            auto grid = fast.PopulationGrid();
            for (int r = 0; r < s.size; ++r)
                for (int c = 0; c < s.size; ++c)
                    if (r == 0 || c == 0 || r == s.size - 1 || c == s.size - 1)
                        grid[fast.cellIndex(r, c)] = oracle.grid[oracle.index(r, c)] = 3;
        }
        if (!lazyGrid) {
            ASSERT_EQ(gridOf(fast), oracle.grid);
        }

        int week = 0;
        for (const auto& [vaccinations, rate] : s.weeks) {
            SCOPED_TRACE(::testing::Message() << "week " << ++week << " rate " << rate);
            const TCensus a = fast.SimulateWeek(vaccinations, rate);
            const TCensus b = oracle.week(vaccinations, rate, s.rules);
            ASSERT_EQ(a, b);
            ASSERT_EQ(a.NewInfections + a.Infected + a.Vaccinated + a.Unaffected, s.size * s.size);
            ASSERT_EQ(orderOf(fast), oracle.order);
            if (!lazyGrid) {
                ASSERT_EQ(gridOf(fast), oracle.grid);
            }
        }
        ASSERT_EQ(gridOf(fast), oracle.grid);
        EXPECT_EQ(fastRandom, oracleRandom) << "same number of draws";
    }
}

std::vector<std::pair<std::int32_t, double>> weeksOf(std::int32_t vaccinations, double rate, int n)
{
    return std::vector<std::pair<std::int32_t, double>>(static_cast<std::size_t>(n),
                                                        {vaccinations, rate});
}

TEST(Population, MatchesOracleOnSmallGrids)
{
    const double rates[] = {3.5, 0.4, 1.0, 2.75, 8.0, -1.5, 0.0, 5.6, 1.5000001};
    for (int size : {1, 2, 3, 5, 8, 9, 15, 16, 17, 33, 64}) {
        const std::int32_t persons = size * size;
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            const double rate = rates[(static_cast<std::size_t>(size) + seed) % std::size(rates)];
            Scenario s{size, persons / 4 + 1, persons / 10 + 1, weeksOf(persons / 20, rate, 8)};
            s.rules = seed % 2 == 0 ? Regeln::Epidemiologisch : Regeln::Standard;
            expectSameAsOracle(s, seed * 7919 + static_cast<std::uint64_t>(size), 1);
        }
    }
}

// Every vector path the processor runs, forced in turn, gives what the plain
// rules give: the row kernels, the bitmap's passes, the vaccination's pick
// and the bulk draws of the shuffle and the seeding.
TEST(Population, MatchesOracleOnEveryVectorPath)
{
    for (const VectorIsa isa : {VectorIsa::plain, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!forceVectorIsa(isa))
            continue;
        SCOPED_TRACE(::testing::Message() << "vector set " << static_cast<int>(isa));
        for (int size : {17, 64, 130}) {
            for (int threads : {1, 2, 3}) {
                const std::int32_t persons = size * size;
                Scenario s{size,
                           persons / 5 + 1,
                           persons / 20 + 1,
                           {{persons / 8, 3.5}, {persons / 4, 2.5}, {0, 3.0}, {persons, 3.5}}};
                expectSameAsOracle(s, 5 + static_cast<std::uint64_t>(size), threads, 2, false,
                                   true);
                // The mean rule, with rates whose fractions it treats unlike
                // the standard one, changing from week to week.
                s.rules = Regeln::Epidemiologisch;
                s.weeks = {
                    {persons / 8, 2.25}, {persons / 4, 1.5}, {0, 0.4}, {0, 3.75}, {persons, 2.1}};
                expectSameAsOracle(s, 9 + static_cast<std::uint64_t>(size), threads, 2, false,
                                   true);
            }
        }
    }
    ASSERT_TRUE(forceVectorIsa(std::nullopt));
}

TEST(Population, MatchesOracleWithInfectiousEdgesAndAnyThreadCount)
{
    for (int size : {3, 4, 10, 31, 32, 130}) {
        for (int threads : {1, 2, 3}) {
            Scenario s{size, 0, 1, {}, true};
            s.weeks = {{0, 3.5}, {size, 2.25}, {0, 8.0}, {size * size, 3.75}, {5, 1.0}, {0, 3.5}};
            expectSameAsOracle(s, 42 + static_cast<std::uint64_t>(size), threads);
        }
    }
}

TEST(Population, MatchesOracleWithEveryVaccinationSweepShared)
{
    // The threads split the persons at a whole cache line of the bitmap
    // (512 persons); below two lines nothing is split.
    for (int size : {1, 16, 31, 32, 33, 64, 130}) {
        for (int threads : {2, 3}) {
            const std::int32_t persons = size * size;
            // With an epidemic, and without one, where every person the
            // sweeps meet is still unaffected.
            const Scenario scenarios[] = {
                {size,
                 persons / 6 + 1,
                 persons / 30 + 1,
                 {{persons / 9, 3.5}, {persons / 3, 2.5}, {0, 3.0}, {persons, 3.5}}},
                {size, 0, 0, {{persons / 9, 0.0}, {persons / 3, 0.0}, {persons, 0.0}}},
            };
            for (const Scenario& s : scenarios)
                expectSameAsOracle(s, 31 + static_cast<std::uint64_t>(size), threads, 2, false,
                                   true);
        }
    }
}

TEST(Population, MatchesOracleRunAfterRunOnOnePopulation)
{
    // The second and third runs start from what the one before left behind.
    for (int size : {9, 17, 130}) {
        for (int threads : {1, 2}) {
            for (bool lazyGrid : {false, true}) {
                const std::int32_t persons = size * size;
                Scenario s{size,
                           persons / 5 + 1,
                           persons / 20 + 1,
                           {{persons / 8, 3.5}, {persons / 4, 2.5}, {0, 3.0}, {persons, 3.5}}};
                expectSameAsOracle(s, 77 + static_cast<std::uint64_t>(size), threads, 3, lazyGrid);
            }
        }
    }
}

TEST(Population, SeedingAfterVaccinationPassesOverTheVaccinated)
{
    // The vaccinated still wait for their 1s in the grid when many infected
    // are placed, which are written from the bitmap in one pass.
    for (int threads : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads);
        Random fastRandom(5), oracleRandom(5);
        Population fast(fastRandom, 40);
        fast.setThreadCount(threads);
        PopulationOracle<Random> oracle(oracleRandom, 40);
        fast.ResetPopulation();
        oracle.reset();
        ASSERT_EQ(fast.SimulateWeek(700, 0.0), oracle.week(700, 0.0));
        fast.SeedInfections(500, 20);
        oracle.seed(500, 20);
        EXPECT_EQ(gridOf(fast), oracle.grid);
        EXPECT_EQ(fast.SimulateWeek(100, 2.5), oracle.week(100, 2.5));
        EXPECT_EQ(gridOf(fast), oracle.grid);
    }
}

TEST(Population, MatchesOracleOnALargerGridOverAWholeEpidemic)
{
    // Big enough that the work is split between threads and vaccination
    // passes several rounds.
    const int size = 700;
    std::vector<std::pair<std::int32_t, double>> weeks;
    for (int w = 0; w < 14; ++w)
        weeks.push_back({4000 + 9000 * w, 3.5});
    for (int threads : {1, 2, 3})
        expectSameAsOracle({size, 30000, 200, weeks}, 2024, threads);
}

// A schedule of measures changes the rate several times and pauses the
// vaccinations; the weeks it gives run the same on the fast code as on the
// plain rules, on every vector path and for any thread count.
TEST(Population, MatchesOracleUnderAScheduleOfMeasures)
{
    const auto setting = [](bool factor, double amount) {
        return std::optional<TMeasureSetting>(TMeasureSetting{factor, amount});
    };
    TMeasureList measures(4);
    measures[0].start.week = 2; // a lower rate for three weeks
    measures[0].end = {TMeasureEnd::Kind::Duration, 3, 0, {}};
    measures[0].rate = setting(false, 1.25);
    measures[1].start.week = 3; // on top, half of it for one week
    measures[1].end = {TMeasureEnd::Kind::Week, 0, 3, {}};
    measures[1].rate = setting(true, 0.5);
    measures[2].start.week = 6; // a higher one, the vaccinations paused
    measures[2].end = {TMeasureEnd::Kind::Duration, 2, 0, {}};
    measures[2].rate = setting(false, 5.75);
    measures[2].vaccinations = setting(false, 0);
    measures[3].start.trigger = TMeasureTrigger{MeasureSignal::NewInfections, true, 10};
    measures[3].rate = setting(true, 0.8);
    measures[3].vaccinations = setting(true, 2);

    for (const VectorIsa isa : {VectorIsa::plain, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!forceVectorIsa(isa))
            continue;
        for (const int size : {64, 130}) {
            for (const int threads : {1, 2, 3}) {
                SCOPED_TRACE(::testing::Message() << "vector set " << static_cast<int>(isa)
                                                  << " size " << size << " threads " << threads);
                Random fastRandom(99), oracleRandom(99);
                Population fast(fastRandom, size);
                fast.setThreadCount(threads);
                PopulationOracle<Random> oracle(oracleRandom, size);
                fast.ResetPopulation();
                oracle.reset();
                const std::int32_t persons = size * size;
                fast.SeedInfections(persons / 6, persons / 40);
                oracle.seed(persons / 6, persons / 40);

                MeasureSchedule schedule(measures);
                std::vector<double> rates;
                for (std::int32_t w = 1; w <= 12; ++w) {
                    const TWeekArguments a = schedule.nextWeek(w, persons / 30, 3.5);
                    rates.push_back(a.rate);
                    const TCensus c = fast.SimulateWeek(a.vaccinations, a.rate);
                    ASSERT_EQ(c, oracle.week(a.vaccinations, a.rate)) << "week " << w;
                    ASSERT_EQ(gridOf(fast), oracle.grid) << "week " << w;
                    schedule.weekDone(w, c.NewInfections, 0.0);
                }
                EXPECT_EQ(fastRandom, oracleRandom);
                // The rate did change as planned, and the trigger fired.
                // The trigger fires after week 1 (more than ten new infections).
                const double on = 0.8;
                EXPECT_EQ(rates, (std::vector<double>{3.5, 1.25 * on, 1.25 * 0.5 * on, 1.25 * on,
                                                      3.5 * on, 5.75 * on, 5.75 * on, 3.5 * on,
                                                      3.5 * on, 3.5 * on, 3.5 * on, 3.5 * on}));
                EXPECT_EQ(schedule.measuresThatActed(), 4);
            }
        }
    }
    ASSERT_TRUE(forceVectorIsa(std::nullopt));
}

TEST(Population, MatchesOracleOnTheFullGridForTheDefaultInputs)
{
    Scenario s{GridSize, 2414000, 12000, {{1091957, 3.5}, {1582567, 3.5}, {2071020, 3.5}}};
    expectSameAsOracle(s, 20261215, 2);
}

// What may happen between starting a reset ahead and the run's reset.
enum class MeanWhile { Nothing, GeneratorReseeded, GeneratorDrawn, Cancelled, AheadTwice };

struct AheadCase {
    int size;
    int threads;
    MeanWhile meanWhile;
};

class ResetAhead : public ::testing::TestWithParam<AheadCase> {};

// After a run that left infected and vaccinated persons behind, a reset
// ahead followed by the run's reset gives the grid, the order and the
// generator state the plain reset draws from the generator as it stands at
// the run's reset, whatever happened in between.
TEST_P(ResetAhead, GivesExactlyWhatTheRunWouldHaveDrawn)
{
    const AheadCase c = GetParam();
    Random random(77);
    Population p(random, c.size);
    p.setThreadCount(c.threads);
    p.ResetPopulation();
    p.SeedInfections(c.size * c.size / 5, c.size * c.size / 50);
    for (int w = 0; w < 3; ++w)
        p.SimulateWeek(c.size * c.size / 10, 3.5);

    p.resetAhead();
    switch (c.meanWhile) {
    case MeanWhile::Nothing:
        break;
    case MeanWhile::GeneratorReseeded:
        random.setSeed(78);
        break;
    case MeanWhile::GeneratorDrawn:
        random.next();
        break;
    case MeanWhile::Cancelled:
        p.cancelResetAhead();
        break;
    case MeanWhile::AheadTwice:
        p.resetAhead();
        break;
    }
    Random expected = random;
    PopulationOracle<Random> oracle(expected, c.size);
    oracle.reset();

    p.ResetPopulation();
    EXPECT_EQ(orderOf(p), oracle.order);
    EXPECT_EQ(gridOf(p), oracle.grid);
    EXPECT_EQ(random, expected);
    // The run goes on from there as from its own reset.
    p.SeedInfections(c.size * c.size / 5, c.size * c.size / 50);
    oracle.seed(c.size * c.size / 5, c.size * c.size / 50);
    EXPECT_EQ(p.SimulateWeek(c.size * c.size / 10, 3.5), oracle.week(c.size * c.size / 10, 3.5));
    EXPECT_EQ(gridOf(p), oracle.grid);
    EXPECT_EQ(orderOf(p), oracle.order);
}

std::string aheadCaseName(const ::testing::TestParamInfo<AheadCase>& c)
{
    static const char* const meanWhile[] = {"Nothing", "GeneratorReseeded", "GeneratorDrawn",
                                            "Cancelled", "AheadTwice"};
    return caseName(c.index,
                    QStringLiteral("Grid%1 Threads%2 %3")
                        .arg(c.param.size)
                        .arg(c.param.threads)
                        .arg(QLatin1String(meanWhile[static_cast<int>(c.param.meanWhile)])));
}

INSTANTIATE_TEST_SUITE_P(Population, ResetAhead,
                         ::testing::Values(AheadCase{700, 2, MeanWhile::Nothing},
                                           AheadCase{700, 1, MeanWhile::Nothing},
                                           AheadCase{700, 2, MeanWhile::GeneratorReseeded},
                                           AheadCase{700, 2, MeanWhile::GeneratorDrawn},
                                           AheadCase{700, 2, MeanWhile::Cancelled},
                                           AheadCase{700, 2, MeanWhile::AheadTwice},
                                           AheadCase{5, 2, MeanWhile::Nothing}),
                         aheadCaseName);

// A reset from the generator state the last reset began with keeps that
// reset's order (the weeks only read it) and clears the grid: the order,
// the grid, the generator and the run from there are what the plain reset
// gives, whatever the run before left behind or what came in between.
TEST(Population, AResetFromTheLastResetsGeneratorStateIsThatResetAgain)
{
    enum class Between { Nothing, OtherSeedRun, GridWritten, ResetAheadElsewhere };
    const int size = 130;
    const std::int32_t persons = size * size;
    for (const Between between : {Between::Nothing, Between::OtherSeedRun, Between::GridWritten,
                                  Between::ResetAheadElsewhere}) {
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(::testing::Message()
                         << "case " << static_cast<int>(between) << " threads " << threads);
            Random random(91);
            Population p(random, size);
            p.setThreadCount(threads);
            auto run = [&] {
                p.ResetPopulation();
                p.SeedInfections(persons / 5, persons / 40);
                for (int w = 0; w < 4; ++w)
                    p.SimulateWeek(persons / 8, 3.5);
            };
            run();
            switch (between) {
            case Between::Nothing:
                break;
            case Between::OtherSeedRun:
                random.setSeed(92);
                run();
                break;
            case Between::GridWritten:
                std::fill(p.PopulationGrid().begin(), p.PopulationGrid().end(), 4);
                break;
            case Between::ResetAheadElsewhere:
                random.setSeed(93);
                p.resetAhead();
                break;
            }
            random.setSeed(91);
            Random expected(91);
            PopulationOracle<Random> oracle(expected, size);
            oracle.reset();
            p.ResetPopulation();
            ASSERT_EQ(orderOf(p), oracle.order);
            ASSERT_EQ(gridOf(p), oracle.grid);
            ASSERT_EQ(random, expected);
            p.SeedInfections(persons / 5, persons / 40);
            oracle.seed(persons / 5, persons / 40);
            for (int w = 0; w < 4; ++w)
                ASSERT_EQ(p.SimulateWeek(persons / 8, 3.5), oracle.week(persons / 8, 3.5));
            EXPECT_EQ(gridOf(p), oracle.grid);
            EXPECT_EQ(orderOf(p), oracle.order);
            EXPECT_EQ(random, expected);
        }
    }
}

// Closing the program during a reset ahead of the full grid stops the
// reset's threads before the memory they work on goes.
TEST(Population, CanBeDestroyedDuringAResetAhead)
{
    Random random(1);
    const Random before = random;
    {
        Population p(random);
        p.resetAhead();
    }
    EXPECT_EQ(random, before) << "the reset ahead draws from a copy";
}

TEST(Population, ResetGivesAPermutationAndAnEmptyGrid)
{
    Random random(5);
    Population p(random, 300);
    p.ResetPopulation();
    std::vector<std::int32_t> order = orderOf(p);
    ASSERT_EQ(order.size(), 90000u);
    EXPECT_NE(order[0], 0) << "shuffled";
    std::sort(order.begin(), order.end());
    std::vector<std::int32_t> expected(90000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    const auto grid = p.PopulationGrid();
    EXPECT_TRUE(std::all_of(grid.begin(), grid.end(), [](std::uint8_t b) { return b == 0; }));
}

// The uniform order is the one UniformOrder.h builds from the generator,
// for any thread count, after a dirty grid and after a reset ahead that
// was made for the other order.
TEST(Population, UniformOrderAsBuiltForAnyThreadCountAndNotTakenFromTheOtherKindAhead)
{
    constexpr int size = 300;
    for (const int threads : {1, 2, 3}) {
        for (const bool aheadForStandard : {false, true}) {
            Random random(11);
            Population p(random, size);
            p.setThreadCount(threads);
            p.ResetPopulation();
            p.SeedInfections(9000, 900);
            p.SimulateWeek(5000, 3.5);
            if (aheadForStandard)
                p.resetAhead();
            p.setImpfreihenfolge(Impfreihenfolge::Gleichmaessig);
            Random expected = random;
            std::vector<std::int32_t> order(size * size);
            ASSERT_TRUE(uniformOrder(expected, order.data(), size * size, 1));

            p.ResetPopulation();
            EXPECT_EQ(orderOf(p), order) << threads << " threads";
            EXPECT_EQ(random, expected);
            const auto grid = p.PopulationGrid();
            EXPECT_TRUE(
                std::all_of(grid.begin(), grid.end(), [](std::uint8_t b) { return b == 0; }));
            EXPECT_EQ(p.SimulateWeek(100, 0.0).Vaccinated, 100);
        }
    }
    // A reset from the same generator state but for the other order is not
    // the same reset, whatever the population kept of the last one.
    for (const bool uniformFirst : {false, true}) {
        Random random(13);
        Population p(random, size);
        const Random start = random;
        p.setImpfreihenfolge(uniformFirst ? Impfreihenfolge::Gleichmaessig
                                          : Impfreihenfolge::Standard);
        p.ResetPopulation();
        const std::vector<std::int32_t> first = orderOf(p);
        random = start;
        p.setImpfreihenfolge(uniformFirst ? Impfreihenfolge::Standard
                                          : Impfreihenfolge::Gleichmaessig);
        p.ResetPopulation();
        EXPECT_NE(orderOf(p), first);
        Random expected = start;
        Population fresh(expected, size);
        fresh.setImpfreihenfolge(p.impfreihenfolge());
        fresh.ResetPopulation();
        EXPECT_EQ(orderOf(p), orderOf(fresh));
        EXPECT_EQ(random, expected);
    }

    // Back to the exchange rule, a reset ahead for the uniform order is not taken either.
    Random random(12);
    Population p(random, size);
    p.setImpfreihenfolge(Impfreihenfolge::Gleichmaessig);
    p.resetAhead();
    p.setImpfreihenfolge(Impfreihenfolge::Standard);
    Random expected = random;
    PopulationOracle<Random> oracle(expected, size);
    oracle.reset();
    p.ResetPopulation();
    EXPECT_EQ(orderOf(p), oracle.order);
}

TCensus count(const Population& p)
{
    return vadaru::countPersons(p.PopulationGrid(), p.gridSize());
}

TEST(Population, SeedingCountsOnTheFullGrid)
{
    Random random(11);
    Population p(random);
    p.ResetPopulation();
    p.SeedInfections(2414000, 12000);
    EXPECT_EQ(count(p), (TCensus{12000, 2402000, 0, PopulationSize - 2414000}));

    p.ResetPopulation();
    p.SeedInfections(5, 9); // more newly infected than infected: nobody starts infected
    EXPECT_EQ(count(p), (TCensus{9, 0, 0, PopulationSize - 9}));
}

TEST(Population, SeedingMoreThanThePopulationEnds)
{
    Random random(3);
    Population p(random, 4);
    p.ResetPopulation();
    p.SeedInfections(100, 30); // 70 + 30 persons asked, 16 exist
    const TCensus c = count(p);
    EXPECT_EQ(c.Unaffected, 0);
    EXPECT_EQ(c.NewInfections + c.Infected, 16);
}

// A grid with isolated infectious persons, three cells apart, so that their
// neighbourhoods never overlap.
Population& isolatedInfectious(Population& p)
{
    p.ResetPopulation();
    for (int r = 1; r < p.gridSize(); r += 3)
        for (int c = 1; c < p.gridSize(); c += 3)
            p.PopulationGrid()[p.cellIndex(r, c)] = stInfectious;
    return p;
}

TEST(Population, AttemptsPerInfectiousPersonFollowTheRate)
{
    // Replays the draws one infectious person must make and checks that the
    // week used exactly these.
    struct Case {
        double rate;
        int whole;
        double fraction;
    };
    const Case cases[] = {
        {3.5, 3, 0.5}, {3.75, 3, 0.75}, {0.4, 0, 0.4}, {-1.5, 0, -0.5}, {1.0, 1, 0.0}};
    for (const Case& c : cases) {
        int extra = 0;
        const int trials = 3000;
        for (int seed = 0; seed < trials; ++seed) {
            Random random(static_cast<std::uint64_t>(seed));
            Population p(random, 3);
            p.ResetPopulation();
            p.PopulationGrid()[p.cellIndex(1, 1)] = stInfectious;
            Random replay = random;
            p.SimulateWeek(0, c.rate);
            for (int k = 0; k < c.whole; ++k)
                replay.below(3), replay.below(3);
            if (c.fraction * (replay.real() * 2) > 1) {
                replay.below(3), replay.below(3);
                ++extra;
            }
            ASSERT_EQ(random.next(), replay.next()) << "rate " << c.rate << " seed " << seed;
        }
        const double expectedShare = c.fraction > 0.5 ? 1 - 1 / (2 * c.fraction) : 0.0;
        EXPECT_NEAR(extra / double(trials), expectedShare, 0.03) << "rate " << c.rate;
    }
}

// The attempts one infectious person makes in a week, as the generator's
// draws show them: the whole part's, then u, then perhaps one more. Which
// of the two the week made is read from where the generator ended, so the
// count is what the fast code did, not the rule restated.
int attemptsMade(Population& p, Random& random, double rate)
{
    auto grid = p.PopulationGrid();
    std::fill(grid.begin(), grid.end(), std::uint8_t{stUnaffected});
    grid[p.cellIndex(1, 1)] = stInfectious;
    Random replay = random;
    p.SimulateWeek(0, rate);
    const int whole = rate > 0 ? static_cast<int>(rate) : 0;
    for (int k = 0; k < whole; ++k)
        replay.below(3), replay.below(3);
    replay.real();
    if (random == replay)
        return whole;
    replay.below(3), replay.below(3);
    EXPECT_EQ(random, replay) << "rate " << rate << ": neither " << whole << " nor one more";
    return whole + 1;
}

// Over many infectious persons the mean rule makes R attempts on average,
// within sampling error; the standard rule makes the whole part plus
// 1 − 1/(2f) for a fraction f above one half and nothing more below.
TEST(Population, MeanAttemptsPerInfectiousPersonFollowTheRules)
{
    constexpr int Trials = 20000;
    for (const double rate : {0.1, 2.25, 3.5, 1.75, -1.5}) {
        const double whole = std::trunc(rate);
        const double f = rate - whole;
        const double expected[] = {
            std::max(whole, 0.0) + (f > 0.5 ? 1 - 1 / (2 * f) : 0.0), // standard
            std::max(whole, 0.0) + std::max(f, 0.0),                  // epidemiologisch
        };
        double mean[2] = {};
        for (const Regeln rules : {Regeln::Standard, Regeln::Epidemiologisch}) {
            const auto k = static_cast<std::size_t>(rules);
            Random random(1000 + k);
            Population p(random, 3);
            p.setRegeln(rules);
            p.ResetPopulation();
            long total = 0;
            for (int t = 0; t < Trials; ++t)
                total += attemptsMade(p, random, rate);
            mean[k] = static_cast<double>(total) / Trials;
            // The extra attempt is a Bernoulli draw: its share's standard
            // error, five times, and never less than the step of one trial.
            const double share = expected[k] - std::max(whole, 0.0);
            const double tolerance =
                std::max(5 * std::sqrt(share * (1 - share) / Trials), 0.5 / Trials);
            EXPECT_NEAR(mean[k], expected[k], tolerance)
                << "rate " << rate << " rules " << static_cast<int>(k);
        }
        // Apart wherever the fraction is positive: for 0.1, 0.25 and 0.5 the
        // standard rule never adds an attempt, for 0.75 only a third of the time.
        if (f > 0)
            EXPECT_GT(mean[1] - mean[0], 0.05) << "rate " << rate;
        else
            EXPECT_EQ(mean[1], mean[0]) << "rate " << rate;
    }
}

TEST(Population, RateBelowOneHalfInfectsNobodyAndEveryoneRecovers)
{
    Random random(8);
    Population p(random, 60);
    isolatedInfectious(p);
    const TCensus c = p.SimulateWeek(0, 0.4);
    EXPECT_EQ(c.NewInfections, 0);
    EXPECT_EQ(c.Infected, 400);
}

TEST(Population, CornersHaveThreeNeighboursAndTheBorderHoldsNobody)
{
    for (auto [r, c] : {std::pair{0, 0}, {0, 4}, {4, 0}, {4, 4}}) {
        Random random(99);
        Population p(random, 5);
        p.ResetPopulation();
        p.PopulationGrid()[p.cellIndex(r, c)] = stInfectious;
        // 100 attempts reach every neighbour that exists, and only those.
        const TCensus week = p.SimulateWeek(0, 100.0);
        EXPECT_EQ(week, (TCensus{3, 1, 0, 21})) << r << "," << c;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int rr = r + dr, cc = c + dc;
                if ((dr || dc) && rr >= 0 && rr < 5 && cc >= 0 && cc < 5) {
                    EXPECT_GE(p.PopulationGrid()[p.cellIndex(rr, cc)], stInfectious);
                }
            }
    }
}

TEST(Population, TheCellBelowIsTheLikeliestTarget)
{
    Random random(1234);
    Population p(random, 300);
    isolatedInfectious(p);
    p.SimulateWeek(0, 1.0); // exactly one attempt each, always successful
    int hits[3][3] = {};
    int total = 0;
    for (int r = 1; r < 300; r += 3)
        for (int c = 1; c < 300; c += 3)
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr || dc) && p.PopulationGrid()[p.cellIndex(r + dr, c + dc)] >= 3) {
                        ++hits[dr + 1][dc + 1];
                        ++total;
                    }
    ASSERT_EQ(total, 10000);
    for (int dr = 0; dr < 3; ++dr)
        for (int dc = 0; dc < 3; ++dc) {
            const double expected = (dr == 2 && dc == 1)   ? 2.0 / 9
                                    : (dr == 1 && dc == 1) ? 0
                                                           : 1.0 / 9;
            EXPECT_NEAR(hits[dr][dc] / 10000.0, expected, 0.015) << dr - 1 << "," << dc - 1;
        }
}

TEST(Population, VaccinationShortensTheList)
{
    Random random(21);
    Population p(random, 10);
    p.ResetPopulation();
    p.SimulateWeek(0, 0.0);
    EXPECT_EQ(p.VaccinationOrder().size(), 100u) << "no vaccination examines no entry";
    p.SimulateWeek(-5, 0.0);
    EXPECT_EQ(p.VaccinationOrder().size(), 100u);
    const TCensus all = p.SimulateWeek(1000, 0.0);
    EXPECT_TRUE(p.VaccinationOrder().empty());
    EXPECT_EQ(all.Vaccinated, 100);
    p.ResetPopulation();
    p.SeedInfections(40, 0);
    EXPECT_EQ(p.SimulateWeek(1000, 0.0).Vaccinated, 60) << "the infected are passed over";
    EXPECT_TRUE(p.VaccinationOrder().empty());
    EXPECT_EQ(p.SimulateWeek(1000, 0.0).Vaccinated, 60);
}

TEST(Population, NoInfectionsOnceNobodyIsInfectious)
{
    Random random(77);
    Population p(random, 50);
    p.ResetPopulation();
    p.SeedInfections(30, 3);
    int zeroWeeks = 0;
    for (int w = 0; w < 40; ++w) {
        const TCensus c = p.SimulateWeek(20, 0.9);
        if (zeroWeeks > 0) {
            EXPECT_EQ(c.NewInfections, 0);
        }
        if (c.NewInfections == 0)
            ++zeroWeeks;
    }
    EXPECT_GT(zeroWeeks, 0);
}

} // namespace

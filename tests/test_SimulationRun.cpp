/*
 * Checks the ramp, incidence and caption helpers against fixed values, then runs whole simulations
 * on small seeded grids and inspects what they report. A sink records the reports of a run as text
 * lines and keeps rows, curves and peak beside them, so a test can compare the order of calls
 * separately from the numbers. Random numbers flow from a seeded generator through the population
 * into the run. Two runs can therefore be compared week by week if both start from a new generator
 * with the same seed, while a second run on the same population goes on with the sequence.
 */
#include "simulation/SimulationRun.h"

#include "common/NumberText.h"
#include "tests/QtPrinters.h"
#include "tests/SmallRun.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vadaru;

namespace {

// Records every call of a run in order, one line per call.
struct RecordingSink : TSimulationSink {
    // Tests index into this list: 0 is the initialisation status, 1 the table header, 2 the status
    // of week 1 if a week runs. A finished run closes with timing status, end and curves, so the
    // timing is third from the end.
    QStringList calls;
    std::vector<TWeekResult> rows;
    TRunCurves curves;
    // Stays -1 until EndTable is called; a run without any week already reports 1, so the two can
    // be told apart.
    std::int32_t peak = -1;

    void ShowStatus(const QString& text) override { calls << QStringLiteral("status ") + text; }
    void BeginTable(const QStringList& headers) override
    {
        calls << QStringLiteral("begin ") + headers.join(u'|');
    }
    void AddRow(const TWeekResult& row) override
    {
        // Only the week number goes into the call list, so the order of calls can be compared
        // without knowing the census; the figures are kept in rows.
        calls << QStringLiteral("row %1").arg(row.Week);
        rows.push_back(row);
    }
    void WeekDone() override { calls << QStringLiteral("done"); }
    void EndTable(std::int32_t peakWeek) override
    {
        calls << QStringLiteral("end %1").arg(peakWeek);
        peak = peakWeek;
    }
    void ShowCurves(const TRunCurves& c) override
    {
        calls << QStringLiteral("curves");
        curves = c;
    }
};

TEST(SimulationRun, DefaultRampAndIncidence)
{
    const TSimulationInputs defaults;
    // The growth slows towards the target: 490,610 more from week 1 to week 2, but only 2,753,197
    // more over the fifteen weeks from 15 to 30.
    EXPECT_EQ(rampVaccinations(defaults, 1), 1091957);
    EXPECT_EQ(rampVaccinations(defaults, 2), 1582567);
    EXPECT_EQ(rampVaccinations(defaults, 15), 7246803);
    EXPECT_EQ(rampVaccinations(defaults, 30), 10000000);

    TSimulationInputs flat;
    // With the start value equal to the target there is nothing to climb, so each week must give
    // exactly the start value, with no rounding drift.
    flat.steigerung = flat.Impfen;
    for (int w = 1; w <= 30; ++w)
        EXPECT_EQ(rampVaccinations(flat, w), flat.Impfen);

    EXPECT_NEAR(incidenceOf(12000, PopulationSize), 102.43, 0.005);
    // 12,000 * 700,000 / 10,000 = 840,000. More infections than persons are neither refused nor
    // capped here.
    EXPECT_DOUBLE_EQ(incidenceOf(12000, 100 * 100), 840000.0);
}

TEST(SimulationRun, RampClampsToThe32BitRangeWithoutOverflow)
{
    TSimulationInputs extreme;
    extreme.Impfen = std::numeric_limits<std::int32_t>::min();
    // The distance from the smallest 32-bit start to the largest 64-bit target does not fit into
    // 64 bits, so a plain integer subtraction would already overflow before any clamping.
    extreme.steigerung = std::numeric_limits<std::int64_t>::max();
    extreme.Wochen = 4;
    // Week 4 of 4 has reached the target, which lies far above the 32-bit range and is cut to its
    // upper end.
    EXPECT_EQ(rampVaccinations(extreme, 4), std::numeric_limits<std::int32_t>::max());
    extreme.steigerung = std::numeric_limits<std::int64_t>::min();
    extreme.Impfen = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(rampVaccinations(extreme, 4), std::numeric_limits<std::int32_t>::min());
    // Week 0 still gives the start value, here the 32-bit maximum, although the target lies at the
    // other extreme.
    EXPECT_EQ(rampVaccinations(extreme, 0), std::numeric_limits<std::int32_t>::max());
}

TEST(SimulationRun, TimingTextShowsAllSecondsAndThreeDigitMilliseconds)
{
    const QLocale c = QLocale::c();
    EXPECT_EQ(timingText(12345, c), QStringLiteral("Berechnung in 12.345 Sekunden"));
    // 45 milliseconds must keep their leading zero: 12.45 would read as 450 milliseconds. The next
    // case shows that seconds are not split into minutes.
    EXPECT_EQ(timingText(12045, c), QStringLiteral("Berechnung in 12.045 Sekunden"));
    EXPECT_EQ(timingText(75250, c), QStringLiteral("Berechnung in 75.250 Sekunden"));
    EXPECT_EQ(timingText(7, c), QStringLiteral("Berechnung in 0.007 Sekunden"));
    // Under German conventions a point would read as thousands.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(timingText(812, german), QStringLiteral("Berechnung in 0,812 Sekunden"));
    EXPECT_EQ(timingText(75250, german), QStringLiteral("Berechnung in 75,250 Sekunden"));
}

TEST(SimulationRun, ReportsInOrderAndStopsWhenNobodyIsInfectious)
{
    Random random(4);
    // 40 is the side length of the grid, so 1,600 persons take part.
    Population population(random, 40);
    RecordingSink sink;
    TSimulationInputs in = smallRun(500);
    in.Infektionsrate = 0.9; // dies out quickly
    ASSERT_FALSE(RunSimulation(in, sink, population));

    const auto weeks = static_cast<std::int32_t>(sink.rows.size());
    ASSERT_GT(weeks, 1);
    // Fewer rows than the 500 weeks asked for prove that the run ended by itself; the last row
    // then has to be the week without new infections.
    ASSERT_LT(weeks, 500);
    EXPECT_EQ(sink.rows.back().Census.NewInfections, 0);
    for (const auto& curve : sink.curves) {
        ASSERT_EQ(curve.size(), sink.rows.size());
        // X is the week number counted from 1, so the last point of a curve carries the number of
        // rows.
        EXPECT_EQ(curve.back().X, weeks);
    }
    // Fixes the order of the four curves (infected, new infections, vaccinated, unaffected) and
    // their unit, millions of persons.
    EXPECT_DOUBLE_EQ(sink.curves[0][0].Y, sink.rows[0].Census.Infected / 1e6);
    EXPECT_DOUBLE_EQ(sink.curves[1][0].Y, sink.rows[0].Census.NewInfections / 1e6);
    EXPECT_DOUBLE_EQ(sink.curves[2][0].Y, sink.rows[0].Census.Vaccinated / 1e6);
    EXPECT_DOUBLE_EQ(sink.curves[3][0].Y, sink.rows[0].Census.Unaffected / 1e6);

    // Expected call sequence: status, begin, then per week status + row
    // (+ done except for the last), then timing, end and curves.
    QStringList expected{QStringLiteral("status Initialisierung..."),
                         QStringLiteral("begin ") + tableHeaders().join(u'|')};
    for (std::int32_t w = 1; w <= weeks; ++w) {
        const TCensus& c = sink.rows[static_cast<std::size_t>(w - 1)].Census;
        expected << QStringLiteral("status Woche %1, %2 Neuinfektionen, %3 Infizierte, %4 "
                                   "Geimpfte, %5 unbelastet")
                        .arg(w)
                        .arg(formatNumber(u"%.0n", c.NewInfections))
                        .arg(formatNumber(u"%.0n", c.Infected))
                        .arg(formatNumber(u"%.0n", c.Vaccinated))
                        .arg(formatNumber(u"%.0n", c.Unaffected))
                 << QStringLiteral("row %1").arg(w);
        if (w < weeks)
            expected << QStringLiteral("done");
    }
    // The three extra calls are timing, end and curves. The timing is checked only by its
    // beginning and end because the seconds differ between runs, and the end call through the
    // recorded peak below.
    ASSERT_EQ(sink.calls.size(), expected.size() + 3);
    EXPECT_EQ(sink.calls.mid(0, expected.size()), expected);
    EXPECT_TRUE(sink.calls[expected.size()].startsWith(u"status Berechnung in "));
    EXPECT_TRUE(sink.calls[expected.size()].endsWith(u" Sekunden"));
    EXPECT_EQ(sink.calls[expected.size() + 2], QStringLiteral("curves"));

    // The peak is the earliest week with the most new infections.
    std::int32_t best = 0, bestWeek = 1;
    // The strict comparison keeps the earlier week on a tie, and the start value of week 1 covers
    // a run without any new infection.
    for (const auto& row : sink.rows)
        if (row.Census.NewInfections > best)
            best = row.Census.NewInfections, bestWeek = row.Week;
    EXPECT_EQ(sink.peak, bestWeek);
    // The incidence refers to the persons of this grid, 1,600, and not to PopulationSize.
    for (const auto& row : sink.rows)
        EXPECT_DOUBLE_EQ(row.Incidence,
                         incidenceOf(row.Census.NewInfections, population.populationSize()));
}

// The incidence column of a week worked out by hand: seven times the
// week's new infections per 100,000 under the standard rules, the week's
// own under the epidemiological ones.
TEST(SimulationRun, IncidenceOfAHandWorkedWeekUnderEitherRules)
{
    // Seven infections among 10,000 persons are 70 per 100,000; the standard rules multiply this
    // by seven and give 490.
    const struct {
        std::int32_t newInfections;
        std::int32_t persons;
        Regeln rules;
        double incidence;
    } cases[] = {
        {7, 100 * 100, Regeln::Standard, 490.0},
        {7, 100 * 100, Regeln::Epidemiologisch, 70.0},
        {12000, PopulationSize, Regeln::Standard, 102.4251},
        {12000, PopulationSize, Regeln::Epidemiologisch, 14.63216},
        {0, PopulationSize, Regeln::Epidemiologisch, 0.0},
    };
    // The tolerance is half a unit of the fourth decimal, since the expected values of the large
    // population are rounded.
    for (const auto& c : cases)
        EXPECT_NEAR(incidenceOf(c.newInfections, c.persons, c.rules), c.incidence, 5e-5)
            << c.newInfections << " of " << c.persons << " rules " << static_cast<int>(c.rules);
    // The standard rules' value is the one the table has always shown.
    EXPECT_EQ(incidenceOf(12345, PopulationSize, Regeln::Standard),
              incidenceOf(12345, PopulationSize));
}

// A whole rate leaves no fraction for the rules to treat differently: the
// same epidemic under both, and only the incidence column and the caption
// after the run tell them apart. With a fraction the epidemics differ.
TEST(SimulationRun, TheRulesChangeTheIncidenceAndWithAFractionTheEpidemic)
{
    // Builds generator and population anew with the same seed on each call, so two results differ
    // only through the rules or the rate. The rules are set on the population, not in the inputs.
    const auto runUnder = [](Regeln rules, double rate) {
        Random random(21);
        Population population(random, 60);
        population.setRegeln(rules);
        RecordingSink sink;
        TSimulationInputs in = smallRun(12);
        in.Infektionsrate = rate;
        EXPECT_FALSE(RunSimulation(in, sink, population));
        return sink;
    };
    const RecordingSink standard = runUnder(Regeln::Standard, 2.0);
    const RecordingSink mean = runUnder(Regeln::Epidemiologisch, 2.0);
    // The row counts must agree before the loop uses one index for both runs.
    ASSERT_EQ(standard.rows.size(), mean.rows.size());
    ASSERT_GT(mean.rows.size(), 2u);
    for (std::size_t i = 0; i < mean.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mean.rows[i].Census, standard.rows[i].Census);
        // Both columns come from the same count over 3,600 persons: times 100,000 for the week's
        // own, times 700,000 for the sevenfold value.
        EXPECT_DOUBLE_EQ(mean.rows[i].Incidence,
                         mean.rows[i].Census.NewInfections * 100000.0 / (60 * 60));
        EXPECT_DOUBLE_EQ(standard.rows[i].Incidence,
                         standard.rows[i].Census.NewInfections * 700000.0 / (60 * 60));
    }
    // Third from the end is the timing status, followed by the end of the table and the curves.
    const auto timing = [](const RecordingSink& sink) { return sink.calls[sink.calls.size() - 3]; };
    EXPECT_TRUE(timing(standard).endsWith(u" Sekunden")) << timing(standard).toStdString();
    EXPECT_TRUE(timing(mean).endsWith(u" Sekunden; Regeln epidemiologisch"))
        << timing(mean).toStdString();

    // The quarter in 2.25 is the fraction that the two rules handle differently, so the same seed
    // must lead to another census by the last week.
    EXPECT_NE(runUnder(Regeln::Epidemiologisch, 2.25).rows.back().Census,
              runUnder(Regeln::Standard, 2.25).rows.back().Census);
}

TEST(SimulationRun, StatusTextsUseTheLocaleGrouping)
{
    Random random(9);
    // 2,000 by 2,000 cells give 4,000,000 persons, enough for the 1,500,000 infected at the start;
    // a smaller grid would refuse these inputs.
    Population population(random, 2000);
    RecordingSink sink;
    TSimulationInputs in = smallRun(1);
    in.infizierteStart = 1500000;
    in.Neuinfizierte = 1200;
    ASSERT_FALSE(RunSimulation(in, sink, population));
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_TRUE(sink.calls[2].startsWith(u"status Woche 1, ")) << sink.calls[2].toStdString();
    // The status of a week contains no other point, so finding one shows German grouping, as in
    // 1.500.000.
    EXPECT_TRUE(sink.calls[2].contains(QStringLiteral(".")))
        << "counts above 1000 are grouped: " << sink.calls[2].toStdString();
}

TEST(SimulationRun, AStopAfterAWeekEndsTheRunWithTheWeeksDone)
{
    // Stops once three weeks are done, as a window's stop button would.
    struct StoppingSink : RecordingSink {
        // Reads the rows recorded so far, so the answer turns true as soon as the third week has
        // been added.
        bool StopRequested() const override { return rows.size() >= 3; }
    };
    Random random(4);
    Population population(random, 40);
    StoppingSink sink;
    // A requested stop is no error: the run returns none and still sends timing, end and curves
    // for the three finished weeks.
    ASSERT_FALSE(RunSimulation(smallRun(30), sink, population));
    ASSERT_EQ(sink.rows.size(), 3u);
    for (const auto& curve : sink.curves)
        EXPECT_EQ(curve.size(), 3u);
    ASSERT_GE(sink.calls.size(), 3);
    EXPECT_TRUE(sink.calls[sink.calls.size() - 3].startsWith(u"status Berechnung in "));
    EXPECT_TRUE(sink.calls[sink.calls.size() - 2].startsWith(u"end "));
    EXPECT_EQ(sink.calls.back(), QStringLiteral("curves"));
}

TEST(SimulationRun, PeakIsWeekOneWhenTheRunStopsAtOnce)
{
    Random random(4);
    Population population(random, 10);
    RecordingSink sink;
    TSimulationInputs in = smallRun(30);
    // The five infected are not newly infected, so they pass nothing on; week 1 is both the first
    // and the last week, which is why no "done" follows it.
    in.infizierteStart = 5;
    in.Neuinfizierte = 0; // nobody infectious: week 1 has no new infections
    ASSERT_FALSE(RunSimulation(in, sink, population));
    EXPECT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.peak, 1);
    EXPECT_FALSE(sink.calls.contains(QStringLiteral("done")));
}

TEST(SimulationRun, WeekCountsZeroOneAndNegative)
{
    Random random(4);
    Population population(random, 20);
    {
        RecordingSink sink;
        ASSERT_FALSE(RunSimulation(smallRun(0), sink, population));
        // Without a week five calls remain: initialisation, table header, timing, end and curves.
        // The peak is still reported as week 1.
        ASSERT_EQ(sink.calls.size(), 5);
        EXPECT_TRUE(sink.calls[2].startsWith(u"status Berechnung in "));
        EXPECT_EQ(sink.calls[3], QStringLiteral("end 1"));
        for (const auto& curve : sink.curves)
            EXPECT_TRUE(curve.empty());
    }
    {
        RecordingSink sink;
        ASSERT_FALSE(RunSimulation(smallRun(1), sink, population));
        EXPECT_EQ(sink.rows.size(), 1u);
        for (const auto& curve : sink.curves)
            EXPECT_EQ(curve.size(), 1u);
    }
    {
        RecordingSink sink;
        const auto error = RunSimulation(smallRun(-1), sink, population);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(u"negativ"));
        // A negative week count is refused only after the table has begun, so the sink has heard
        // these two calls and gets neither an end nor curves.
        EXPECT_EQ(sink.calls, (QStringList{QStringLiteral("status Initialisierung..."),
                                           QStringLiteral("begin ") + tableHeaders().join(u'|')}));
    }
}

TEST(SimulationRun, RefusesInputsThatCannotBeRunBeforeAnythingHappens)
{
    Random random(4);
    Population population(random, 10);
    struct Case {
        std::int32_t infected, newlyInfected;
        double rate;
        bool ok;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // On 100 persons, 60 and 40 just fit together. The sum alone does not decide: the 32-bit
    // maximum plus the minimum is -1, and -5 plus 101 is 96, yet both are refused because one of
    // the numbers exceeds the population. For the rate, 100 is accepted and 100.5 is not; values
    // that are not finite are refused, while a large negative one passes.
    const Case cases[] = {
        {100, 0, 3.5, true},
        {101, 0, 3.5, false},
        {60, 40, 3.5, true},
        {151, 50, 3.5, false},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 3.5,
         false},
        {-5, 100, 3.5, true},
        {-5, 101, 3.5, false},
        {0, 0, 100.0, true},
        {0, 0, 100.5, false},
        {0, 0, std::nan(""), false},
        {0, 0, inf, false},
        {0, 0, -inf, false},
        {0, 0, -1e6, true},
    };
    for (const Case& c : cases) {
        TSimulationInputs in = smallRun(1);
        in.infizierteStart = c.infected;
        in.Neuinfizierte = c.newlyInfected;
        in.Infektionsrate = c.rate;
        RecordingSink sink;
        const auto error = RunSimulation(in, sink, population);
        EXPECT_EQ(!error, c.ok) << c.infected << " " << c.newlyInfected << " " << c.rate;
        if (error) {
            // These refusals come before the first report, unlike that of a negative week count,
            // so the sink must have heard nothing.
            EXPECT_TRUE(sink.calls.empty());
        }
    }
}

TEST(SimulationRun, ConsecutiveRunsContinueOneSequence)
{
    // Both runs use one generator that is not seeded again in between, so the second starts where
    // the first left the sequence. The same seed must reproduce the pair, but not make the two
    // runs of a pair alike.
    auto runTwice = [](std::uint64_t seed) {
        Random random(seed);
        Population population(random, 60);
        RecordingSink first, second;
        EXPECT_FALSE(RunSimulation(smallRun(6), first, population));
        EXPECT_FALSE(RunSimulation(smallRun(6), second, population));
        return std::pair{first.rows, second.rows};
    };
    auto census = [](const std::vector<TWeekResult>& rows) {
        std::vector<TCensus> out;
        for (const auto& r : rows)
            out.push_back(r.Census);
        return out;
    };
    const auto [a1, a2] = runTwice(17);
    const auto [b1, b2] = runTwice(17);
    EXPECT_EQ(census(a1), census(b1));
    EXPECT_EQ(census(a2), census(b2));
    EXPECT_NE(census(a1), census(a2)) << "the second run is not a repeat of the first";
}

} // namespace

namespace {

// Gives the new infections of each week from a new population of 200 by 200 persons with a fixed
// seed. Two calls therefore draw the same numbers for as long as their inputs have the same
// effect, which lets the caller compare a run with and without a measure.
std::vector<std::int32_t> newInfectionsOf(const TSimulationInputs& in,
                                          QString* lastStatus = nullptr)
{
    Random random(17);
    Population population(random, 200);
    RecordingSink sink;
    EXPECT_FALSE(RunSimulation(in, sink, population));
    // The last status line is the caption after the run, where the number of measures in force is
    // told.
    if (lastStatus)
        *lastStatus = sink.calls.filter(QStringLiteral("status ")).last();
    std::vector<std::int32_t> counts;
    for (const TWeekResult& row : sink.rows)
        counts.push_back(row.Census.NewInfections);
    return counts;
}

} // namespace

// A measure that lowers the rate from week 5 on leaves weeks 1 to 4 as they
// were and turns the rising curve down from week 5.
TEST(SimulationRun, AMeasureLoweringTheRateFromWeekFiveBendsTheCurves)
{
    TSimulationInputs in;
    in.infizierteStart = 400;
    in.Neuinfizierte = 100;
    // Vaccination is switched off so that only the rate can bend the curve.
    in.Impfen = 0;
    in.steigerung = 0;
    in.Infektionsrate = 3.5;
    in.Wochen = 12;
    QString status;
    const std::vector<std::int32_t> free = newInfectionsOf(in, &status);
    EXPECT_FALSE(status.contains(u"Maßnahmen")) << status.toStdString();
    TMeasure lower;
    lower.start.week = 5;
    // With false the value is the new rate itself, 1.0 instead of 3.5, and not a factor on the old
    // one.
    lower.rate = TMeasureSetting{false, 1.0};
    TMeasure never = lower;
    // Week 40 lies beyond the 12 weeks of the run, so this measure never starts and the caption
    // counts 1 of 2.
    never.start.week = 40;
    in.Massnahmen = {lower, never};
    const std::vector<std::int32_t> bent = newInfectionsOf(in, &status);
    EXPECT_TRUE(status.endsWith(u" Sekunden, 1 von 2 Maßnahmen in Kraft")) << status.toStdString();

    ASSERT_EQ(free.size(), 12u);
    // The lowered run may end before week 12 if nobody is infectious any more, so only six weeks
    // are required. The free run must have all 12, since it is indexed by the weeks of the other.
    ASSERT_GE(bent.size(), 6u);
    for (std::size_t w = 0; w < 4; ++w)
        EXPECT_EQ(bent[w], free[w]) << "week " << w + 1;
    // Index w is week w + 1, so this covers weeks 2 to 5. The rise into week 5 matters: without it
    // the fall of the other run could not be put down to the measure.
    for (std::size_t w = 1; w < 5; ++w)
        EXPECT_GT(free[w], free[w - 1]) << "the free run still rises in week " << w + 1;
    for (std::size_t w = 4; w < bent.size(); ++w) {
        EXPECT_LT(bent[w], free[w]) << "week " << w + 1;
        EXPECT_LT(bent[w], bent[w - 1]) << "week " << w + 1;
    }
}

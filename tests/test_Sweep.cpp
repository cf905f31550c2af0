// The sweep library: ranges and the list of runs, option checks, seeds by
// place, the summary, the table texts, the overview chart and the local
// runner on a small grid.
#include "app/CommandLine.h"
#include "app/SweepCommand.h"
#include "tests/CaseNames.h"
#include "tests/QtPrinters.h"
#include "sweep/Sweep.h"
#include "sweep/SweepChart.h"
#include "sweep/SweepOrder.h"
#include "sweep/SweepRunner.h"
#include "chart/XYGrafikUnit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>

namespace vadaru {
namespace {

// Reads one range text as the command line would and hands back the parsed range. ADD_FAILURE
// records the parser's message but does not leave the function, so on a refused text std::get
// throws std::bad_variant_access right after. The message is recorded first because the exception
// alone would not say why the text was refused.
SweepRange rangeOf(const QString& text)
{
    auto parsed = parseSweepRange(text);
    if (auto* error = std::get_if<QString>(&parsed))
        ADD_FAILURE() << error->toStdString();
    return std::get<SweepRange>(parsed);
}

// Expands a range through count() and value(i), the same access for ranges with a step and for
// lists of single values, so both kinds of test compare what a reader of the range gets by index.
std::vector<double> valuesOf(const SweepRange& range)
{
    std::vector<double> values;
    for (std::int64_t i = 0; i < range.count(); ++i)
        values.push_back(range.value(i));
    return values;
}

// One row of the range table. texts may be shorter than values: the test checks just the leading
// texts given here, and an empty list checks none.
struct RangeCase {
    const char* text;
    std::vector<double> values;
    std::vector<const char*> texts;
};

class SweepRangeValues : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SweepRangeValues, AreExactWithTheEndsIncluded)
{
    const RangeCase& c = GetParam();
    const SweepRange range = rangeOf(QString::fromUtf8(c.text));
    // Exact comparison on purpose: the values are the decimals written.
    EXPECT_EQ(valuesOf(range), c.values);
    // The loop runs over the texts, not over the values. For 3:3,25:0,05 it compares index 0 with
    // "3.00" and leaves the other five texts unchecked.
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        EXPECT_EQ(range.text(static_cast<std::int64_t>(i)), QString::fromUtf8(c.texts[i]));
}

// The rows fix how values and texts come about. Adding 0.1 three times in doubles gives
// 0.30000000000000004, so a running sum would fail the second row. 1:10:4 yields 1, 5, 9, because
// the next step, 13, passes the end and 10 is not on a step. 3:3,25:0,05 prints 3 as "3.00", with
// the two decimals of its finest number. A negative step counts down, and equal ends give one
// value.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepRangeValues,
    ::testing::Values(
        RangeCase{
            "reproduktionsrate=1,5:3,5:0,5", {1.5, 2.0, 2.5, 3.0, 3.5}, {"1.5", "2.0", "2.5"}},
        RangeCase{"reproduktionsrate=0.1:0.3:0.1", {0.1, 0.2, 0.3}, {"0.1", "0.2", "0.3"}},
        RangeCase{"reproduktionsrate=3:3,25:0,05", {3.0, 3.05, 3.1, 3.15, 3.2, 3.25}, {"3.00"}},
        RangeCase{"impfungen=200000:1200000:100000",
                  {200000, 300000, 400000, 500000, 600000, 700000, 800000, 900000, 1000000, 1100000,
                   1200000},
                  {"200000"}},
        RangeCase{"wochen=10:2:-4", {10, 6, 2}, {"10", "6", "2"}},
        RangeCase{"wochen=1:10:4", {1, 5, 9}, {}}, RangeCase{"infizierte=5:5:1", {5}, {}},
        RangeCase{"steigt-auf=-3:3:3", {-3, 0, 3}, {}}),
    [](const auto& c) { return caseName(c.index, std::string_view(c.param.text)); });

// Values given one by one (a script's list): kept in their order, with
// the decimals of the longest, refused by the input's own message.
struct ValueListCase {
    // The input decides which values are accepted and which option or name the refusal mentions.
    SweepInput input;
    QStringList given;
    std::vector<double> values; // empty: refused
    // Positions, not values: first the index of the smallest value, then that of the largest. For
    // 500, 100, 300 this is {1, 0}. A single value is both, hence {0, 0}.
    std::pair<std::int64_t, std::int64_t> extremes{};
    // Compared as a whole, unlike the parts looked for in SweepBadInput, so a change of wording in
    // these refusals has to be made here too.
    const char* message = "";
};

class SweepValueList : public ::testing::TestWithParam<ValueListCase> {};

TEST_P(SweepValueList, KeepsTheOrderOrRefuses)
{
    const ValueListCase& c = GetParam();
    auto read = sweepValueList(c.input, c.given);
    // An empty expectation marks a refusal. The branch returns, since the lines below need the
    // variant to hold a range.
    if (c.values.empty()) {
        ASSERT_TRUE(std::holds_alternative<QString>(read));
        EXPECT_EQ(std::get<QString>(read), QString::fromUtf8(c.message));
        return;
    }
    // The streamed std::get<QString> is evaluated just when the assertion fails, which is when the
    // variant does hold the message. On success it is not reached and cannot throw.
    ASSERT_TRUE(std::holds_alternative<SweepRange>(read)) << std::get<QString>(read).toStdString();
    const SweepRange& range = std::get<SweepRange>(read);
    EXPECT_EQ(valuesOf(range), c.values);
    EXPECT_EQ(range.extremes(), c.extremes);
}

// The accepted lists are deliberately unsorted, so a sorted result would fail. The refusals differ
// by input: weeks start at 0 and refuse -1, while impfungen takes the full signed 32-bit range but
// no fraction. An empty list has a message of its own that names the input instead of a value.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepValueList,
    ::testing::Values(
        ValueListCase{SweepInput::Impfungen, {"500", "100", "300"}, {500, 100, 300}, {1, 0}},
        ValueListCase{SweepInput::Reproduktionsrate, {"3.5", "2.25", "3"}, {3.5, 2.25, 3}, {1, 0}},
        ValueListCase{SweepInput::Wochen, {"4"}, {4}, {0, 0}},
        ValueListCase{SweepInput::Wochen,
                      {"1", "-1"},
                      {},
                      {},
                      "Ungültiger Wert für --wochen: "
                      "\"-1\" (erlaubt: ganze Zahlen von 0 bis 2.147.483.647)."},
        ValueListCase{SweepInput::Impfungen,
                      {"1.5"},
                      {},
                      {},
                      "Ungültiger Wert für --impfungen: "
                      "\"1.5\" (erlaubt: ganze Zahlen von -2.147.483.648 bis 2.147.483.647)."},
        ValueListCase{SweepInput::Impfungen,
                      {},
                      {},
                      {},
                      "Die Liste der Werte von impfungen ist "
                      "leer."}),
    [](const auto& c) { return "case" + std::to_string(c.index); });

TEST(SweepPlan, ValuesGivenOneByOneAreCheckedAtTheirLargest)
{
    SweepPlan plan;
    // A grid of 64 × 64 has 4096 places, so 5000 infected are too many, while 0 and 10 fit. A
    // check of just the first and last value would let this plan pass.
    plan.gridSize = 64;
    // New infections count towards the same limit, as a row of the refusal table below shows. Zero
    // keeps them out, so the verdict rests on the listed values alone.
    plan.fixed.Neuinfizierte = 0;
    // 5000 persons do not fit 64 × 64: the largest value, in the middle, is refused.
    plan.ranges = {std::get<SweepRange>(
        sweepValueList(SweepInput::Infizierte,
                       {QStringLiteral("0"), QStringLiteral("5000"), QStringLiteral("10")}))};
    const auto error = checkSweepPlan(plan);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"Zu viele Infizierte")) << error->toStdString();
    // Changes the list in place, without going through sweepValueList again. The check has to look
    // at the current values: the largest is now 20, which fits.
    plan.ranges.front().values[1] = 20;
    EXPECT_EQ(checkSweepPlan(plan), std::nullopt);
}

// With two ranges the last one changes fastest. Here scenario s takes the impfungen value at s / 2
// and the rate at s % 2: scenario 3 gives index 1 of both, that is 200 and 3.0. The runs of a
// scenario lie next to each other, so three runs each make 18 in all.
TEST(SweepPlan, TwoRangesListScenariosFirstOutermostAndSeedsByPlace)
{
    SweepPlan plan;
    plan.ranges = {rangeOf(QStringLiteral("impfungen=100:300:100")),
                   rangeOf(QStringLiteral("reproduktionsrate=2:3:1"))};
    plan.runsPerScenario = 3;
    plan.seed = 40;
    plan.fixed.Wochen = 5;
    ASSERT_EQ(plan.scenarioCount(), 6);
    ASSERT_EQ(plan.runCount(), 18);

    std::vector<std::pair<std::int32_t, double>> scenarios;
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        const TSimulationInputs in = plan.inputsOf(s);
        scenarios.emplace_back(in.Impfen, in.Infektionsrate);
        EXPECT_EQ(in.Wochen, 5) << "fixed inputs stay";
    }
    const std::vector<std::pair<std::int32_t, double>> expected{{100, 2.0}, {100, 3.0}, {200, 2.0},
                                                                {200, 3.0}, {300, 2.0}, {300, 3.0}};
    EXPECT_EQ(scenarios, expected);

    // Every scenario sees the seeds 40, 41, 42 in its runs.
    for (std::int64_t run = 0; run < plan.runCount(); ++run) {
        // Run 7, for example, is scenario 7 / 3 = 2 with seed 40 + 7 % 3 = 41. The seed depends on
        // the run's place within its scenario and not on the scenario, so two scenarios can be
        // compared seed by seed.
        EXPECT_EQ(plan.scenarioOf(run), run / 3);
        EXPECT_EQ(plan.seedOf(run), 40u + static_cast<std::uint64_t>(run % 3));
    }
}

// Puts --headless in front, as a real call would have it. It takes a braced list, so the vector in
// a BadCase cannot be passed to it and that test builds its arguments itself.
QStringList sweepArgs(std::initializer_list<const char*> extra)
{
    QStringList args{QStringLiteral("--headless")};
    for (const char* a : extra)
        args << QString::fromUtf8(a);
    return args;
}

// A command line, without --headless, that the parser must refuse.
struct BadCase {
    std::vector<const char*> args;
    // Just a telling part of the message, so its other wording may change without touching the
    // table.
    const char* messagePart;
};

class SweepBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(SweepBadInput, IsAGermanMessageBeforeAnyRun)
{
    QStringList args{QStringLiteral("--headless")};
    for (const char* a : GetParam().args)
        args << QString::fromUtf8(a);
    auto parsed = parseSweepOptions(args);
    ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << args.join(u' ').toStdString();
    EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromUtf8(GetParam().messagePart)))
        << std::get<QString>(parsed).toStdString();
}

// The limit without --ja is 10000 runs, counted over scenarios and repeats together: 10001 values,
// 101 × 100 scenarios, 100 scenarios of 101 runs and one scenario of 10001 runs all pass it. A
// hypercube of 4 points needs at least 4 values in a range, so 1:3:1 is refused. The sensitivity
// needs 4 runs, and 1:2:1 gives two. The file rows cover a folder given as the file, a missing
// folder, a parent that is no folder, an option in place of the name and one file named twice.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepBadInput,
    ::testing::Values(
        BadCase{{"--variiere", "impfungn=1:2:1"}, "Unbekannte Größe \"impfungn\""},
        BadCase{{"--variiere", "impfungen=1:2"}, "nicht die Form"},
        BadCase{{"--variiere", "impfungen=5:1:1"}, "ist leer"},
        BadCase{{"--variiere", "impfungen=1:5:-1"}, "ist leer"},
        BadCase{{"--variiere", "impfungen=1:5:0"}, "Schrittweite"},
        BadCase{{"--variiere", "impfungen=1,5:5:1"}, "nur ganze Zahlen"},
        BadCase{{"--variiere", "reproduktionsrate=1:2:x"}, "Ungültige Zahl \"x\""},
        BadCase{{"--variiere", "impfungen=0:3000000000:1000000000"}, "möglichen Werte"},
        BadCase{{"--variiere", "impfungen=1:10001:1"}, "mit --ja"},
        BadCase{{"--variiere", "impfungen=1:101:1", "--variiere", "wochen=1:100:1"}, "mit --ja"},
        BadCase{{"--variiere", "impfungen=1:100:1", "--laeufe", "101"}, "mit --ja"},
        BadCase{{"--variiere", "impfungen=1:2:1", "--variiere", "wochen=1:2:1", "--variiere",
                 "infizierte=1:2:1"},
                "Höchstens zwei"},
        BadCase{{"--variiere", "wochen=1:2:1", "--variiere", "wochen=3:4:1"}, "zweimal"},
        BadCase{{"--variiere", "wochen=1:2:1", "--wochen", "4"}, "zugleich variiert"},
        BadCase{{"--variiere", "reproduktionsrate=50:150:50"}, "höchstens 100"},
        BadCase{{"--variiere", "infizierte=82000000:82100000:50000"}, "Zu viele Infizierte"},
        BadCase{{"--variiere", "wochen=-2:2:2"}, "erlaubt: ganze Zahlen von 0 bis"},
        BadCase{{"--variiere", "neu-infizierte=0:100:50", "--infizierte", "82011137"},
                "Zu viele Infizierte"},
        BadCase{{"--variiere", "wochen=1:2:1", "--laeufe", "0"}, "--laeufe"},
        BadCase{{"--variiere", "wochen=3:3:1", "--uebersicht", "/tmp/u.png"},
                "mindestens zwei Werte"},
        BadCase{{"--variiere", "wochen=1:2:1", "--groesse", "spitze"}, "erlaubt: spitzenwoche"},
        BadCase{{"--variiere", "wochen=1:2:1", "--groesse", "infizierte"}, "mit --uebersicht"},
        BadCase{{"--variiere", "wochen=1:1:1", "--laeufe", "10001"}, "mit --ja"},
        BadCase{{"--variiere", "wochen=1:2:1", "--csv", "/tmp"}, "Ordner"},
        BadCase{{"--variiere", "wochen=1:2:1", "--csv", "/no/such/folder/x.csv"}, "Ordner"},
        BadCase{{"--variiere", "wochen=1:2:1", "--csv", "--quiet"}, "Option"},
        BadCase{{"--variiere", "wochen=1:2:1", "--csv", "/dev/null/x.csv"}, "Ordner"},
        BadCase{{"--variiere", "wochen=1:2:1", "--png", "x.png"}, "einzelnen Lauf"},
        BadCase{{"--laeufe", "3"}, "--variiere"}, BadCase{{"--variiere"}, "fehlt der Wert"},
        BadCase{{"--variiere", "wochen=1;x"}, "--variiere wochen: Ungültiger Wert"},
        BadCase{{"--variiere", "wochen=1:3:1", "--hyperwuerfel", "4"}, "wochen hat nur 3 Werte"},
        BadCase{{"--variiere", "wochen=1:9:1", "--hyperwuerfel", "1"},
                "Ungültiger Wert für --hyperwuerfel"},
        BadCase{{"--variiere", "wochen=1:9:1", "--hyperwuerfel", "4", "--uebersicht", "/tmp/u.png"},
                "für einen Hyperwürfel"},
        BadCase{{"--variiere", "wochen=1:2:1", "--empfindlichkeit", "/tmp/e.csv"},
                "mindestens 4 Läufe"},
        BadCase{{"--variiere", "wochen=1:5:1", "--csv", "/tmp/a.csv", "--wochen-csv", "/tmp/a.csv"},
                "dieselbe Datei"},
        BadCase{{"--variiere", "wochen=1:5:1", "--empfindlichkeit", "/no/such/folder/e.csv"},
                "Ordner"}),
    [](const auto& c) {
        // GoogleTest wants a unique name of letters, digits and underscores for a case. The
        // arguments are joined to one text and go to caseName with the index, because several rows
        // begin alike.
        std::string words;
        for (const char* a : c.param.args)
            words += std::string(a) + ' ';
        return caseName(c.index, words);
    });

// The counterpart of the refusals: the 10001 runs turned down above pass once --ja is given. The
// fixed rate is written with a comma here and must still come out as 2.5.
TEST(SweepOptions, AcceptLargeSweepsWithJaAndTheRateInBothNotations)
{
    auto parsed = parseSweepOptions(sweepArgs({"--variiere", "impfungen=1:10001:1", "--ja",
                                               "--reproduktionsrate", "2,5", "--seed", "9"}));
    ASSERT_TRUE(std::holds_alternative<SweepPlan>(parsed))
        << std::get<QString>(parsed).toStdString();
    const SweepPlan& plan = std::get<SweepPlan>(parsed);
    EXPECT_EQ(plan.runCount(), 10001);
    EXPECT_EQ(plan.fixed.Infektionsrate, 2.5);
    EXPECT_TRUE(plan.seedGiven);
    EXPECT_EQ(plan.seed, 9u);

    // --ja allows more runs of one scenario too, as its help says.
    auto many =
        parseSweepOptions(sweepArgs({"--variiere", "wochen=1:1:1", "--laeufe", "10001", "--ja"}));
    ASSERT_TRUE(std::holds_alternative<SweepPlan>(many)) << std::get<QString>(many).toStdString();
    EXPECT_EQ(std::get<SweepPlan>(many).runCount(), 10001);

    // Exactly the limit needs no confirmation.
    EXPECT_TRUE(std::holds_alternative<SweepPlan>(
        parseSweepOptions(sweepArgs({"--variiere", "impfungen=1:100:1", "--laeufe", "100"}))));
    // --laeufe is enough to choose the sweep, even without --variiere. Such a call then reaches
    // the sweep's parser, which asks for the missing --variiere. --csv exists for both modes and
    // so does not decide.
    EXPECT_EQ(headlessMode(sweepArgs({"--laeufe", "2"})), Mode::Sweep);
    EXPECT_EQ(headlessMode(sweepArgs({"--wochen", "2", "--csv", "x.csv"})), Mode::Single);
}

TEST(SweepSummary, MedianMinimumMaximumOfMadeUpRuns)
{
    // Each of the six columns is summarised on its own, so the median row need not be a run that
    // happened: here it is 4, 300, 11, 20, 31, 8, while the run with 4 and 300 has 12, 19 and 32
    // in the middle columns.
    const std::vector<SweepOutcome> odd{
        {3, 500, 10, 20, 30, 9}, {5, 100, 11, 21, 31, 7}, {4, 300, 12, 19, 32, 8}};
    const SweepSummary a = summarize(odd);
    EXPECT_EQ(a.median, (std::array<double, 6>{4, 300, 11, 20, 31, 8}));
    EXPECT_EQ(a.minimum, (std::array<double, 6>{3, 100, 10, 19, 30, 7}));
    EXPECT_EQ(a.maximum, (std::array<double, 6>{5, 500, 12, 21, 32, 9}));

    // An even count takes the mean of the middle two.
    const std::vector<SweepOutcome> even{
        {1, 7, 0, 0, 0, 1}, {2, 1, 0, 0, 0, 1}, {9, 4, 0, 0, 0, 1}, {2, 2, 0, 0, 0, 1}};
    // Sorted, the first column is 1, 2, 2, 9 and the second 1, 2, 4, 7. The middle pairs give (2 +
    // 2) / 2 = 2 and (2 + 4) / 2 = 3. The runs are given unsorted, so summarize has to order them
    // itself.
    const SweepSummary b = summarize(even);
    EXPECT_EQ(b.median[0], 2.0);
    EXPECT_EQ(b.median[1], 3.0);
    EXPECT_EQ(b.minimum[0], 1.0);
    EXPECT_EQ(b.maximum[1], 7.0);
}

// Two rates, 2.5 and 3.0, with two runs each: four runs in the order of the table, with the seeds
// 5, 6, 5, 6.
SweepPlan twoByTwoPlan()
{
    SweepPlan plan;
    plan.ranges = {rangeOf(QStringLiteral("reproduktionsrate=2,5:3:0,5"))};
    plan.runsPerScenario = 2;
    plan.seed = 5;
    return plan;
}

TEST(SweepTables, TsvIsPlainWithPointsAndCsvFollowsTheTableConventions)
{
    const SweepPlan plan = twoByTwoPlan();
    const std::vector<SweepOutcome> runs{{2, 1234567, 2, 3, 4, 9},
                                         {3, 1234568, 2, 3, 4, 9},
                                         {4, 10, 5, 6, 7, 8},
                                         {4, 20, 5, 6, 7, 8}};
    // Run 1 is the second run of the first scenario, hence rate 2.5 and seed 6. A row holds the
    // varied value, the seed, the Kennung and then the six outcomes. The plain form has decimal
    // points and no grouping, whatever the locale.
    EXPECT_EQ(tsvLine(sweepRunRow(plan, 1, runs[1])),
              QStringLiteral("2.5\t6\t%1\t3\t1234568\t2\t3\t4\t9\n").arg(plan.kennungOf(1)));
    // Each row names its run's Kennung: the state its seed starts from.
    EXPECT_EQ(plan.kennungOf(1), QString::fromLatin1(kennungText(Random(6).state())));
    const auto summary = sweepSummaryRows(plan, runs);
    // An empty row, the header, and three rows for each of the two scenarios. The empty row sets
    // the summary apart from the runs above it. Index 2 is therefore the first Median and index 7
    // the last Maximum.
    ASSERT_EQ(summary.size(), 2u + 2u * 3u);
    EXPECT_TRUE(summary[0].empty());
    // 27 characters are the 17 of the input's name, a tab, the 8 of "Kennwert" and another tab.
    EXPECT_EQ(tsvLine(summary[1]).left(27), QStringLiteral("reproduktionsrate\tKennwert\t"));
    EXPECT_EQ(tsvLine(summary[2]), QStringLiteral("2.5\tMedian\t2.5\t1234567.5\t2\t3\t4\t9\n"));
    EXPECT_EQ(tsvLine(summary[7]), QStringLiteral("3.0\tMaximum\t4\t20\t5\t6\t7\t8\n"));

    const QLocale german(QLocale::German, QLocale::Germany);
    const QString csv = sweepCsvText(plan, runs, german);
    const QStringList lines = csv.split(QStringLiteral("\r\n"));
    // Header, four runs, blank line, summary header and six summary rows. The last 1 is the empty
    // text that split leaves after the final line end.
    ASSERT_EQ(lines.size(), 1 + 4 + 1 + 1 + 6 + 1);
    // In the German form a decimal comma would read as a field separator, so "2,5" is quoted.
    // 1.234.567 has just grouping points and stays bare, while the median 1.234.567,5 two lines
    // below needs quotes again.
    EXPECT_EQ(lines[1], QStringLiteral("\"2,5\",5,%1,2,1.234.567,2,3,4,9").arg(plan.kennungOf(0)));
    EXPECT_EQ(lines[5], QString());
    EXPECT_EQ(lines[7], QStringLiteral("\"2,5\",Median,\"2,5\",\"1.234.567,5\",2,3,4,9"));
    EXPECT_FALSE(csv.contains(u'\t'));
    SweepPlan single = plan;
    single.runsPerScenario = 1;
    EXPECT_EQ(sweepSummaryRows(single, runs).size(), 0u) << "one run per scenario has no summary";
}

TEST(SweepOverview, XLabelsOfAShortWholeRangeGetDecimalsSoTheyDiffer)
{
    SweepPlan plan;
    // Three whole weeks are too short for the chart's ten steps: the marks lie less than one week
    // apart. Labels without decimals would repeat, which is why the format must gain one although
    // the values are whole.
    plan.ranges = {rangeOf(QStringLiteral("wochen=2:4:1"))};
    const std::vector<SweepOutcome> runs(3, SweepOutcome{1, 5, 0, 0, 0, 1});
    XYGrafikUnit chart;
    drawSweepOverview(chart, plan, runs);
    EXPECT_EQ(chart.State().XFormat, QStringLiteral("%.1n"));
    EXPECT_NE(chart.XLabel(1), chart.XLabel(2));
}

TEST(SweepOverview, DrawsOneCurvePerSecondValueWithABand)
{
    SweepPlan plan;
    plan.ranges = {rangeOf(QStringLiteral("impfungen=0:400:100")),
                   rangeOf(QStringLiteral("wochen=2:3:1"))};
    plan.runsPerScenario = 2;
    std::vector<SweepOutcome> runs;
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        // Peak falls with the vaccinations; the second series lies higher.
        const auto base = static_cast<std::int32_t>(1000 - 100 * (s / 2) + 300 * (s % 2));
        // The two runs lie 50 below and 50 above base, so the scenario's median is base and its
        // band is 100 high. At impfungen = 200 the index s / 2 is 2, which gives 1000 - 200 = 800
        // for the first series and 1100 for the second: the points looked up below. The highest
        // run is 1300 + 50 = 1350.
        runs.push_back({1, base - 50, 0, 0, 0, 1});
        runs.push_back({1, base + 50, 0, 0, 0, 1});
    }
    XYGrafikUnit chart;
    const QImage image = drawSweepOverview(chart, plan, runs);
    EXPECT_EQ(chart.State().XFormat, QStringLiteral("%.0n")) << "steps of 40 need no decimals";
    EXPECT_EQ(chart.State().YMax, 1500.0) << "ten round steps of 150 above the largest 1350";
    EXPECT_GE(image.width(), 634);
    EXPECT_GT(image.height(), 453) << "legend rows below the plot";

    // The first series' curve (dark red) passes through its median at
    // impfungen = 200, the second's (blue) at its own; between min and max
    // of a series, off the curve, the band's tint.
    const QPoint onFirst = chart.WorldToPixel(200, 800);
    const QPoint onSecond = chart.WorldToPixel(200, 1100);
    // Looks one pixel up and down as well, because the rounding of a world point to a pixel may
    // miss a thin line by one.
    auto near = [&](QPoint p, QRgb colour) {
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixel(p.x(), p.y() + dy) == colour)
                return true;
        return false;
    };
    EXPECT_TRUE(near(onFirst, qRgb(0xC0, 0, 0)));
    EXPECT_TRUE(near(onSecond, qRgb(0, 0, 0xC0)));
    const QRgb band = image.pixel(chart.WorldToPixel(220, 780));
    EXPECT_NE(band, qRgb(255, 255, 255));
    EXPECT_GT(qRed(band), qBlue(band)) << "tinted in the first series' colour";
    // At 220 the first band reaches down to 730 and the second to 1030, so 500 is clear of both.
    // The point also lies between the axis steps of 40 and 150, away from their marks.
    const QRgb outside = image.pixel(chart.WorldToPixel(220, 500));
    EXPECT_EQ(outside, qRgb(255, 255, 255));

    QTemporaryDir dir;
    // The ending is unusual on purpose: the image must be found under .png afterwards, so
    // saveSweepOverview replaces the ending it was given.
    const QString file = dir.filePath(QStringLiteral("uebersicht.bild"));
    ASSERT_EQ(saveSweepOverview(plan, runs, file), std::nullopt);
    const QImage written(dir.filePath(QStringLiteral("uebersicht.png")));
    EXPECT_EQ(written.size(), image.size());
}

// A plan the tests run for real, on a small grid.
SweepPlan smallGridPlan()
{
    SweepPlan plan;
    plan.gridSize = 64;
    // These values are set by position, so a change in the order of the members of
    // TSimulationInputs would move them to other inputs. The rate and the vaccinations given here
    // are replaced in each scenario by the values of the two ranges.
    plan.fixed = {400, 20, 50, 1000, 3.5, 6, {}};
    // Four rates times two vaccination counts make 8 scenarios, and three runs each make 24 runs
    // with the seeds 11 to 13. The line counts in the tests below rest on these numbers.
    plan.ranges = {rangeOf(QStringLiteral("reproduktionsrate=1,5:3:0,5")),
                   rangeOf(QStringLiteral("impfungen=0:100:100"))};
    plan.runsPerScenario = 3;
    plan.seed = 11;
    plan.quiet = true;
    return plan;
}

// Runs a whole sweep into a temporary file and returns the text written to it. The steps follow
// one another as conditions: runs, summary, flush, then the extra files. A failure or a stop skips
// what comes after. error, if given, receives the outcome even when there is none to report.
QByteArray runToText(const SweepPlan& plan, int parallelRuns, const std::atomic<bool>& stop,
                     std::optional<QString>* error = nullptr)
{
    std::FILE* file = std::tmpfile();
    {
        // The inner scope ends the output's life before the file is rewound, read and closed, so
        // it can no longer touch the file from then on.
        SweepOutput output(plan, file);
        auto failed = runSweepLocally(plan, output, parallelRuns, stop);
        // A stopped sweep reports no error, so the error alone is not enough to tell that it is
        // complete. The number of rows written is compared with the plan before a summary is made.
        if (!failed && output.written() == plan.runCount()) {
            output.writeSummary();
            failed = output.flush();
            if (!failed)
                failed = output.writeFiles();
        }
        if (error)
            *error = failed;
    }
    std::rewind(file);
    QByteArray text;
    char buffer[4096];
    // The count is declared in the condition, so the loop ends at the first read of zero bytes.
    // The last block is usually shorter than the buffer, hence n and not the buffer's size.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, static_cast<qsizetype>(n));
    std::fclose(file);
    return text;
}

// The same over a measure's start week and strength: the runs of a seed
// share their weeks up to the week they part.
SweepPlan measureStartPlan()
{
    SweepPlan plan = smallGridPlan();
    // The ranges below vary the start and rate of the first measure, so the fixed inputs need a
    // measure for them to work on. Its week 2 and rate 0.5 are replaced in each scenario.
    TMeasure cut;
    cut.start.week = 2;
    cut.rate = TMeasureSetting{true, 0.5};
    plan.fixed.Massnahmen = {cut};
    // Four start weeks and two rates, 0.2 and 0.6, again make 8 scenarios. That is why one
    // expected line count fits this plan and smallGridPlan.
    plan.ranges = {rangeOf(QStringLiteral("massnahme1.beginn=2:5:1")),
                   rangeOf(QStringLiteral("massnahme1.rate=0,2:0,6:0,4"))};
    return plan;
}

TEST(SweepRunner, SideBySideGivesTheSameRowsAsOneAfterTheOther)
{
    // Either order: the runs of a unit share their reset, and every run of a
    // sweep has the sweep's one order.
    for (const bool measures : {false, true})
        for (const Impfreihenfolge order :
             {Impfreihenfolge::Standard, Impfreihenfolge::Gleichmaessig}) {
            SweepPlan plan = measures ? measureStartPlan() : smallGridPlan();
            plan.order = order;
            const std::atomic<bool> go{false};
            std::optional<QString> error;
            // The text from one worker is the reference. Comparing whole texts covers the order of
            // the rows too: two workers may finish in another order, but the rows must appear in
            // that of the plan.
            const QByteArray serial = runToText(plan, 1, go, &error);
            ASSERT_EQ(error, std::nullopt);
            EXPECT_EQ(runToText(plan, 2, go), serial);
            const QList<QByteArray> lines = serial.split('\n');
            // Header, 24 runs, blank line, summary header, 8 × 3 summary rows, final newline.
            ASSERT_EQ(lines.size(), 1 + 24 + 1 + 1 + 24 + 1);

            // A row is the run with its seed, whoever runs it, in whatever order
            // and whichever run's reset it shares: each run alone on a population
            // of its own.
            for (std::int64_t run = 0; run < plan.runCount(); ++run) {
                // A fresh generator and population for each run, so nothing can carry over from
                // the run before. If a shared reset in the sweep let anything of one run into the
                // next, its row would differ from this one.
                Random random;
                Population population(random, plan.gridSize);
                auto outcome = runSweepRun(plan, run, population, random);
                ASSERT_TRUE(std::holds_alternative<SweepOutcome>(outcome));
                // split took the line ends away, so one is put back for the comparison. The + 1
                // skips the header.
                EXPECT_EQ(tsvLine(sweepRunRow(plan, run, std::get<SweepOutcome>(outcome))).toUtf8(),
                          lines[run + 1] + '\n');
            }
            // The outcomes (after the two inputs, the seed and the Kennung) vary
            // with the seed: otherwise "seeds by place" proves nothing.
            EXPECT_NE(lines[1].split('\t').mid(4), lines[2].split('\t').mid(4));
        }
}

// A Latin hypercube's rows are the seed's alone: the same for one worker and
// two, and each the run its row names. The weekly table and the sensitivity
// come with them.
TEST(SweepRunner, AHypercubeGivesTheSameRowsOnOneWorkerAndTwo)
{
    SweepPlan plan = smallGridPlan();
    // The ranges hold 51, 21 and 20 values, so each has enough for 10 points. The full grid would
    // be 21420 scenarios; the hypercube picks 10 of them.
    plan.ranges = {rangeOf(QStringLiteral("reproduktionsrate=1:6:0,1")),
                   rangeOf(QStringLiteral("impfungen=0:200:10")),
                   rangeOf(QStringLiteral("neu-infizierte=1:20:1"))};
    plan.hypercubePoints = 10;
    plan.runsPerScenario = 1;
    QTemporaryDir dir;
    plan.weeksFile = dir.filePath(QStringLiteral("wochen.csv"));
    plan.sensitivityFile = dir.filePath(QStringLiteral("empfindlichkeit.csv"));
    ASSERT_EQ(checkSweepPlan(plan), std::nullopt);
    const std::atomic<bool> go{false};
    std::optional<QString> error;
    const QByteArray serial = runToText(plan, 1, go, &error);
    ASSERT_EQ(error, std::nullopt);
    QFile weeksFile(*plan.weeksFile);
    ASSERT_TRUE(weeksFile.open(QIODevice::ReadOnly));
    const QByteArray weeks = weeksFile.readAll();
    // The second sweep writes the same path, so the first table is read into memory and the file
    // closed before that sweep starts. It is then opened again to read the new content.
    weeksFile.close();
    EXPECT_EQ(runToText(plan, 2, go), serial);
    ASSERT_TRUE(weeksFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(weeksFile.readAll(), weeks);

    const QList<QByteArray> lines = serial.split('\n');
    // Header, ten runs and the empty text after the last line end. With one run per scenario there
    // is no summary.
    ASSERT_EQ(lines.size(), 1 + 10 + 1);
    EXPECT_EQ(lines[0].split('\t').mid(0, 4),
              (QList<QByteArray>{"reproduktionsrate", "impfungen", "neu-infizierte", "Seed"}));
    std::vector<SweepOutcome> outcomes;
    qsizetype weekRows = 0;
    for (std::int64_t run = 0; run < plan.runCount(); ++run) {
        Random random;
        Population population(random, plan.gridSize);
        std::vector<TWeekResult> runWeeks;
        // The extra argument collects the weekly rows of the run, which are counted to check the
        // size of the weekly table. A fixed number of weeks per run would be wrong, since runs can
        // end early.
        auto outcome = runSweepRun(plan, run, population, random, &runWeeks);
        ASSERT_TRUE(std::holds_alternative<SweepOutcome>(outcome));
        outcomes.push_back(std::get<SweepOutcome>(outcome));
        EXPECT_EQ(tsvLine(sweepRunRow(plan, run, outcomes.back())).toUtf8(), lines[run + 1] + '\n');
        // A run may end before its last week, when no one is infected any more.
        EXPECT_EQ(static_cast<std::int32_t>(runWeeks.size()), outcomes.back().lastWeek);
        weekRows += static_cast<qsizetype>(runWeeks.size());
    }
    // BOM, header and a row per week of every run, scenario numbers from 1.
    const QList<QByteArray> weekLines = weeks.trimmed().split('\n');
    ASSERT_EQ(weekLines.size(), 1 + weekRows);
    EXPECT_TRUE(weekLines[0].startsWith("\xEF\xBB\xBFSzenario,reproduktionsrate,impfungen,"
                                        "neu-infizierte,Lauf,Woche,Neuinfektionen"))
        << weekLines[0].toStdString();
    // Scenario numbers in this table start at 1, so the last of the ten scenarios is 10, although
    // its index in the plan is 9.
    EXPECT_TRUE(weekLines.last().startsWith("10,")) << weekLines.last().toStdString();

    QFile sensitivity(*plan.sensitivityFile);
    ASSERT_TRUE(sensitivity.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = sensitivity.readAll().trimmed().split('\n');
    // The header and one row for each of the three varied inputs, in the order of the ranges. Row
    // k + 1 therefore belongs to range k, and expected[0] to the rate.
    ASSERT_EQ(rows.size(), 4);
    const std::vector<double> expected = sweepSensitivity(plan, outcomes);
    EXPECT_TRUE(rows[1].startsWith("reproduktionsrate,Neuinfektionen in der Spitzenwoche,"))
        << rows[1].toStdString();
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(QString::fromUtf8(rows[static_cast<qsizetype>(k) + 1]).trimmed(),
                  csvLine(sweepSensitivityTable(plan, outcomes)[k + 1], QLocale()).trimmed());
    // On this grid the rate drives the peak: its coefficient is positive.
    EXPECT_GT(expected[0], 0.0);
}

// The units a sweep is dealt in: every run exactly once, each unit one seed
// over consecutive scenarios in sweep order, at most MaxScenariosPerUnit of
// them, and enough units for the workers where the scenarios allow.
TEST(SweepUnits, HoldEveryRunOnceWithOneSeedEach)
{
    struct Case {
        std::int64_t scenarios;
        std::int64_t runsPerScenario;
        int workers;
        std::int64_t units;
    };
    // A unit keeps to one seed, so there are at least as many units as runs per scenario. Four
    // scenarios with two seeds are two units for one or two workers; three workers make each
    // seed's scenarios split in two, giving four. One scenario cannot be split, even for five
    // workers. 200 scenarios with three seeds give 12 units for a single worker, because the size
    // limit cuts each seed into four.
    for (const Case c : {Case{4, 2, 1, 2}, Case{4, 2, 2, 2}, Case{4, 2, 3, 4}, Case{40, 1, 1, 1},
                         Case{40, 1, 3, 3}, Case{1, 1, 5, 1}, Case{2, 1, 5, 2}, Case{200, 3, 1, 12},
                         Case{5, 7, 2, 7}}) {
        SCOPED_TRACE(::testing::Message() << c.scenarios << " scenarios × " << c.runsPerScenario
                                          << ", " << c.workers << " workers");
        SweepPlan plan;
        plan.ranges = {rangeOf(QStringLiteral("wochen=1:%1:1").arg(c.scenarios))};
        plan.runsPerScenario = c.runsPerScenario;
        plan.seed = 3;
        ASSERT_EQ(plan.scenarioCount(), c.scenarios);
        ASSERT_EQ(sweepUnitCount(plan, c.workers), c.units);
        // Counts how often each run is dealt out. At the end the number of entries that are
        // exactly 1 must equal the number of runs, so a run left out (0) and one dealt twice (2)
        // both fail.
        std::vector<int> seen(static_cast<std::size_t>(plan.runCount()), 0);
        for (std::int64_t unit = 0; unit < c.units; ++unit) {
            const std::vector<std::int64_t> runs = sweepUnitRuns(plan, c.workers, unit);
            ASSERT_FALSE(runs.empty());
            EXPECT_LE(static_cast<std::int64_t>(runs.size()), MaxScenariosPerUnit);
            for (std::size_t k = 0; k < runs.size(); ++k) {
                ++seen[static_cast<std::size_t>(runs[k])];
                EXPECT_EQ(plan.seedOf(runs[k]), plan.seedOf(runs[0]));
                // The first run of a unit has none before it. From the second on, the scenario
                // must rise by exactly one, which forbids gaps as well as a changed order.
                if (k > 0) {
                    EXPECT_EQ(plan.scenarioOf(runs[k]), plan.scenarioOf(runs[k - 1]) + 1);
                }
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), plan.runCount());
    }
}

TEST(SweepRunner, AStopKeepsTheHeaderAndWritesNoSummaryNorFiles)
{
    SweepPlan plan = smallGridPlan();
    QTemporaryDir dir;
    plan.csvFile = dir.filePath(QStringLiteral("reihe.csv"));
    // The stop is set before the sweep begins, so no run is written. The single line end counted
    // below is the header's, and since 0 rows are fewer than the plan's 24, runToText goes on to
    // neither the summary nor the files.
    const std::atomic<bool> stopped{true};
    const QByteArray text = runToText(plan, 2, stopped);
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_FALSE(QFile::exists(*plan.csvFile));
}

// A unit holds many runs (here 8 scenarios of one seed): a stop asked for
// after the first run ends the unit there, not at its end.
TEST(SweepRunner, AStopEndsAUnitBetweenTwoOfItsRuns)
{
    const SweepPlan plan = smallGridPlan();
    // Guards the test itself: with a unit of one run, a stop at its end and a stop within it would
    // look the same.
    ASSERT_GT(sweepUnitRuns(plan, 1, 0).size(), 1u);
    std::atomic<bool> stop{false};
    std::FILE* file = std::tmpfile();
    SweepOutput output(plan, file);
    // The callback sets the stop once the first run is done. With one worker no other run can be
    // under way, so exactly one is finished and written. Being stopped is not an error, hence
    // nullopt.
    EXPECT_EQ(runSweepLocally(plan, output, 1, stop, [&](std::int64_t) { stop = true; }),
              std::nullopt);
    EXPECT_EQ(output.finished(), 1);
    EXPECT_EQ(output.written(), 1);
    std::fclose(file);
}

TEST(SweepRunner, AFailedRunIsTheSweepsError)
{
    SweepPlan plan = smallGridPlan();
    plan.fixed.Wochen = -1; // refused by the run after the table was headed
    // Leaves just the rates: four scenarios with three runs each. The plan goes to the runner
    // without checkSweepPlan, so the negative week count is met by the run itself, and its message
    // must come back from the worker as the sweep's error.
    plan.ranges.resize(1);
    const std::atomic<bool> go{false};
    std::optional<QString> error;
    runToText(plan, 2, go, &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"negativ"));
}

TEST(SweepProgress, ShowsRunsAndTheTimeLeft)
{
    using std::chrono::seconds;
    // The bar has 20 places and 12 of 40 fill 12 × 20 / 40 = 6. The time left is the mean so far
    // times the runs to come: 28 s / 12 × 28 is about 65 s, shown as 1:05 min.
    EXPECT_EQ(progressLine(12, 40, seconds(28)),
              QStringLiteral("[######--------------] Lauf 12 von 40 · noch etwa 1:05 min"));
    // Without a finished run there is no mean to reckon with, so the estimate is left out. It is
    // left out at the end too, where nothing remains.
    EXPECT_EQ(progressLine(0, 40, seconds(0)),
              QStringLiteral("[--------------------] Lauf 0 von 40"));
    EXPECT_EQ(progressLine(40, 40, seconds(99)),
              QStringLiteral("[####################] Lauf 40 von 40"));
    // A third of 20 places is 6.67 and is rounded down to 6. Two more runs of 3000 s each are 6000
    // s, which passes an hour and is shown as 1:40 h.
    EXPECT_EQ(progressLine(1, 3, seconds(3000)),
              QStringLiteral("[######--------------] Lauf 1 von 3 · noch etwa 1:40 h"));
}

} // namespace
} // namespace vadaru

namespace vadaru {
namespace {

TEST(SweepOverview, IsTitledWithTheOutcomeItDraws)
{
    SweepPlan plan;
    plan.ranges = {rangeOf(QStringLiteral("impfungen=0:400:100"))};
    const std::vector<SweepOutcome> runs(5, SweepOutcome{3, 40, 500, 60, 7, 9});
    // The same runs are drawn for each entry, so the title can change with plan.measure alone. The
    // expected names are those the user reads on the chart.
    const std::pair<SweepMeasure, const char*> cases[] = {
        {SweepMeasure::PeakWeek, "Spitzenwoche"},
        {SweepMeasure::PeakNewInfections, "Neuinfektionen in der Spitzenwoche"},
        {SweepMeasure::Unaffected, "Unbelastet am Ende"},
        {SweepMeasure::LastWeek, "Letzte Woche"}};
    for (const auto& [measure, title] : cases) {
        plan.measure = measure;
        XYGrafikUnit chart;
        drawSweepOverview(chart, plan, runs);
        EXPECT_EQ(chart.State().Title, QString::fromUtf8(title));
        // One run a scenario: the curve is named as the outcome too.
        EXPECT_EQ(chart.State().CurveCaptions, QStringList{QString::fromUtf8(title)});
    }
}

TEST(SweepOverview, OfAStoppedSweepLeavesOutTheScenariosWithoutARun)
{
    SweepPlan plan;
    plan.ranges = {rangeOf(QStringLiteral("impfungen=0:400:100"))};
    plan.runsPerScenario = 2;
    // Five scenarios with two runs each, and an empty entry for a run that did not happen. Entries
    // 0 and 1 belong to impfungen = 0. Entry 8 is the first run of scenario 4, at 400, whose
    // second run is missing.
    std::vector<std::optional<SweepOutcome>> runs(10);
    runs[0] = SweepOutcome{1, 100, 0, 0, 0, 1};
    runs[1] = SweepOutcome{1, 300, 0, 0, 0, 1};
    runs[8] = SweepOutcome{1, 500, 0, 0, 0, 1};
    XYGrafikUnit chart;
    drawSweepOverview(chart, plan, std::span<const std::optional<SweepOutcome>>(runs));
    ASSERT_EQ(chart.State().Curves.size(), 1u);
    const TMesswerte& curve = chart.State().Curves.front();
    // The three scenarios in between give no point at all. Points at zero would draw a drop that
    // no run showed.
    ASSERT_EQ(curve.size(), 2u);
    EXPECT_EQ(curve[0].X, 0.0);
    EXPECT_EQ(curve[0].Y, 200.0) << "the median of the scenario's two runs";
    EXPECT_EQ(curve[1].X, 400.0);
    EXPECT_EQ(curve[1].Y, 500.0) << "the one run it has";
}

TEST(WeeklyBand, DrawsTheMedianOverTheRunsThatReachedEachWeekOnWholeWeeks)
{
    // Builds a weekly row with just the two values this chart needs; the rest of the row stays as
    // TWeekResult sets it up.
    const auto week = [](std::int32_t w, std::int32_t newInfections) {
        TWeekResult row;
        row.Week = w;
        row.Census.NewInfections = newInfections;
        return row;
    };
    // The third run ends after week 2.
    const std::vector<std::vector<TWeekResult>> runs = {
        {week(1, 10), week(2, 40), week(3, 5)},
        {week(1, 30), week(2, 20), week(3, 9)},
        {week(1, 20), week(2, 60)},
    };
    XYGrafikUnit chart;
    const QImage image =
        drawWeeklyBand(chart, runs, WeeklyColumn::NewInfections, QStringLiteral("Szenario"));
    EXPECT_FALSE(image.isNull());
    ASSERT_EQ(chart.State().Curves.size(), 1u);
    const TMesswerte& median = chart.State().Curves.front();
    ASSERT_EQ(median.size(), 3u);
    // Week 1 has 10, 30, 20 and week 2 has 40, 20, 60, so the medians are 20 and 40. In week 3 the
    // ended run is left out rather than counted as zero: 5 and 9 give 7, while 0, 5, 9 would give
    // 5.
    EXPECT_EQ(median[0].Y, 20.0);
    EXPECT_EQ(median[1].Y, 40.0);
    EXPECT_EQ(median[2].Y, 7.0) << "week 3 of the two runs that reached it";
    // Three weeks are as short an axis as in the overview of wochen=2:4:1, but here the marks must
    // fall on whole weeks, so the labels have no decimals.
    EXPECT_EQ(chart.State().XFormat, QStringLiteral("%.0n"));
    EXPECT_EQ(chart.State().Title, QStringLiteral("Szenario"));
}

// The order first spans the range and then halves the gaps, so a sweep broken off early still
// covers it roughly. For 9 values the ends 0 and 8 come first, then 4, then 2 and 6, then the odd
// places. No values and a single value are cases of their own, as they have no two ends.
TEST(SweepOrder, CoarseToFineTakesTheEndsThenTheMiddles)
{
    EXPECT_EQ(coarseToFine(0), std::vector<std::int64_t>{});
    EXPECT_EQ(coarseToFine(1), std::vector<std::int64_t>{0});
    EXPECT_EQ(coarseToFine(2), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(coarseToFine(5), (std::vector<std::int64_t>{0, 4, 2, 1, 3}));
    EXPECT_EQ(coarseToFine(9), (std::vector<std::int64_t>{0, 8, 4, 2, 6, 1, 3, 5, 7}));
    // Every value once, for any count.
    for (std::int64_t n = 1; n < 40; ++n) {
        // Sorted, the order must equal 0 to n - 1, which rules out gaps and repeats at once. Most
        // counts up to 39 do not halve evenly, and there a middle could easily be taken twice or
        // missed.
        std::vector<std::int64_t> order = coarseToFine(n);
        std::sort(order.begin(), order.end());
        std::vector<std::int64_t> all(static_cast<std::size_t>(n));
        std::iota(all.begin(), all.end(), std::int64_t{0});
        EXPECT_EQ(order, all) << n;
    }
}

TEST(SweepOrder, InterleavedRunsCoverTheCornersFirstAndOneSeedAtATime)
{
    SweepPlan plan;
    plan.ranges = {rangeOf(QStringLiteral("impfungen=0:400:100")),
                   rangeOf(QStringLiteral("reproduktionsrate=2:4:1"))};
    plan.runsPerScenario = 2;
    const std::vector<std::int64_t> runs = interleavedRuns(plan);
    ASSERT_EQ(std::ssize(runs), plan.runCount());
    // Sorts a copy, since the checks below need runs in the order it was returned.
    std::vector<std::int64_t> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    for (std::int64_t i = 0; i < plan.runCount(); ++i)
        EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
    // The first seed's runs first, the corners of the 5 × 3 grid before
    // anything inside, then the 3 × 3 grid of ends and middles.
    const auto scenarioAt = [&](std::size_t place) {
        return std::pair(plan.valueIndex(plan.scenarioOf(runs[place]), 0),
                         plan.valueIndex(plan.scenarioOf(runs[place]), 1));
    };
    std::set<std::pair<std::int64_t, std::int64_t>> corners;
    for (std::size_t place = 0; place < 4; ++place)
        corners.insert(scenarioAt(place));
    EXPECT_EQ(corners,
              (std::set<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 2}, {4, 0}, {4, 2}}));
    // The first nine places must hold the nine combinations of the indices 0, 2, 4 and 0, 1, 2. As
    // there are just as many places as combinations, nothing else can lie among them.
    std::set<std::pair<std::int64_t, std::int64_t>> coarse;
    for (std::size_t place = 0; place < 9; ++place)
        coarse.insert(scenarioAt(place));
    for (const std::int64_t i : {0, 2, 4})
        for (const std::int64_t j : {0, 1, 2})
            EXPECT_TRUE(coarse.contains({i, j})) << i << ' ' << j;
    // The 15 scenarios have two runs each, so run % 2 is the run's place within its scenario and
    // thus its seed. The first 15 places must all have the first seed: a sweep stopped there has
    // one run of each scenario.
    for (std::size_t place = 0; place < runs.size(); ++place)
        EXPECT_EQ(runs[place] % 2, place < 15 ? 0 : 1) << place;
}

} // namespace
} // namespace vadaru

// Fitting: reading observed series in every form the program writes, the
// weeks compared, the free values, the losses, and the search on a small
// grid (recovery of known inputs, the warnings, determinism).
#include "fit/Fit.h"
#include "fit/FitChart.h"
#include "fit/FitData.h"
#include "inputs/MeasureText.h"
#include "chart/PngWriter.h"
#include "chart/XYGrafikUnit.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace vadaru;

namespace {

ObservedSeries parsed(const QByteArray& bytes)
{
    auto read = parseObservedSeries(bytes, QStringLiteral("daten.csv"));
    if (const QString* message = std::get_if<QString>(&read))
        ADD_FAILURE() << message->toStdString();
    return std::get<ObservedSeries>(read);
}

QString refusal(const QByteArray& bytes)
{
    auto read = parseObservedSeries(bytes, QStringLiteral("daten.csv"));
    if (!std::holds_alternative<QString>(read)) {
        ADD_FAILURE() << "accepted: " << bytes.toStdString();
        return {};
    }
    return std::get<QString>(read);
}

} // namespace

struct SeriesForm {
    const char* name;
    QByteArray bytes;
};

class FitDataForms : public ::testing::TestWithParam<SeriesForm> {};

// Each form holds weeks 1 to 3 with 12,000, 1,234,567 and 0 new infections.
TEST_P(FitDataForms, ReadsTheSameSeries)
{
    const ObservedSeries series = parsed(GetParam().bytes);
    EXPECT_EQ(series.firstWeek, 1);
    EXPECT_EQ(series.newInfections, (std::vector<std::int64_t>{12000, 1234567, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FitDataForms,
    ::testing::Values(
        // The table window's CSV export in German: BOM, "1:" labels, groups, CR LF
        // and the grid's empty last row.
        SeriesForm{"GermanCsv",
                   "\xEF\xBB\xBFWoche,Neuinfektionen,Infizierte,Geimpfte,Unbelastet,7 Tages "
                   "Inzidenz\r\n1:,12.000,2.414.000,0,79.585.136,102\r\n2:,1.234.567,1,2,3,"
                   "\"1.053,8\"\r\n3:,0,1,2,3,0\r\n\"\",\"\",\"\",\"\",\"\",\"\"\r\n"},
        // The same in C conventions: grouped numbers are quoted.
        SeriesForm{"CCsv", "Woche,Neuinfektionen,Infizierte\n1:,\"12,000\",\"2,414,000\"\n2:,"
                           "\"1,234,567\",1\n3:,0,1\n"},
        // The headless table on stdout.
        SeriesForm{"HeadlessTsv", "Woche\tNeuinfektionen\tInfizierte\tGeimpfte\tUnbelastet\t7 "
                                  "Tages Inzidenz\n1\t12000\t1\t2\t3\t102.43\n2\t1234567\t1\t2\t"
                                  "3\t0.00\n3\t0\t1\t2\t3\t0.00\n"},
        // Clipboard text of a table sorted by a header click, descending.
        SeriesForm{"SortedClipboard", "Woche\tNeuinfektionen\r\n3:\t0\r\n2:\t1.234.567\r\n1:\t"
                                      "12.000\r\n"},
        SeriesForm{"Plain", "Woche,Neuinfektionen\n1,12000\n2,1234567\n3,0\n\n"},
        SeriesForm{"Semicolons", "Woche;Neuinfektionen\n1;12000\n2;1234567\n3;0\n"}),
    [](const auto& c) { return std::string(c.param.name); });

// Each refusal names the line and the reason, in German.
TEST(FitData, RefusesWithLineAndReason)
{
    const struct {
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"Woche,Neuinfektionen\n1,5\n2,6\n4,8\n", "Zeile 4: Woche 3 fehlt"},
        {"Woche,Neuinfektionen\n1,5\n2,6\n6,8\n", "Zeile 4: Die Wochen 3 bis 5 fehlen"},
        {"Woche,Neuinfektionen\n1,5\n2,viele\n", "Zeile 3: \u201Eviele\u201C ist keine Anzahl"},
        {"Woche,Neuinfektionen\n1,5\n2,6.5\n", "Zeile 3: \u201E6.5\u201C ist keine Anzahl"},
        {"Woche,Neuinfektionen\n1,5\n2,-6\n", "Zeile 3: \u201E-6\u201C ist keine Anzahl"},
        {"Woche,Neuinfektionen\nx,5\n", "Zeile 2: \u201Ex\u201C ist keine Wochennummer"},
        {"Woche,Neuinfektionen\n1,5\n1,6\n", "Zeile 3: Woche 1 steht schon in Zeile 2"},
        {"Woche,Neuinfektionen\n1\n", "Zeile 2: Es fehlen Spalten"},
        {"Datum,Faelle\n1,5\n", "Zeile 1: Die Kopfzeile braucht"},
        {"\n\n", "ist leer"},
        {"Woche,Neuinfektionen\n", "enthält keine Woche"},
        // A control character from the file is shown replaced.
        {"Woche,Neuinfektionen\n1,5\x1b[2J\n", "\u201E5\uFFFD[2J\u201C"},
    };
    for (const auto& c : cases) {
        const QString message = refusal(c.bytes);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected)))
            << message.toStdString() << "\nexpected: " << c.expected;
    }
}

TEST(FitData, ChoosesWeeksHoldsBackAndNeedsAnOverlap)
{
    ObservedSeries series;
    series.firstWeek = 3;
    series.newInfections = {1, 2, 3, 4, 5, 6, 7, 8}; // weeks 3 to 10
    auto weeks = chooseFitWeeks(series, std::nullopt, std::nullopt, 2, 30);
    ASSERT_TRUE(std::holds_alternative<FitWeeks>(weeks));
    EXPECT_EQ(std::get<FitWeeks>(weeks).first, 3);
    EXPECT_EQ(std::get<FitWeeks>(weeks).last, 8);
    EXPECT_EQ(std::get<FitWeeks>(weeks).heldFirst, 9);
    EXPECT_EQ(std::get<FitWeeks>(weeks).heldLast, 10);

    // The run's weeks cut the comparison; the chosen weeks narrow it.
    weeks = chooseFitWeeks(series, 4, 9, 0, 7);
    ASSERT_TRUE(std::holds_alternative<FitWeeks>(weeks));
    EXPECT_EQ(std::get<FitWeeks>(weeks).first, 4);
    EXPECT_EQ(std::get<FitWeeks>(weeks).last, 7);
    EXPECT_FALSE(std::get<FitWeeks>(weeks).hasHeldBack());
    EXPECT_EQ(std::get<FitWeeks>(weeks).dataLast, 9);

    const struct {
        std::optional<std::int32_t> first, last;
        std::int32_t held, runWeeks;
        const char* expected;
    } refused[] = {
        {std::nullopt, std::nullopt, 0, 2, "keine Woche gemeinsam"},
        {2, std::nullopt, 0, 30, "Woche 2 ist nicht dabei"},
        {std::nullopt, 11, 0, 30, "Woche 11 ist nicht dabei"},
        {std::nullopt, std::nullopt, 8, 30, "Von 8 Wochen können nicht 8 zurückgehalten"},
    };
    for (const auto& c : refused) {
        const auto r = chooseFitWeeks(series, c.first, c.last, c.held, c.runWeeks);
        ASSERT_TRUE(std::holds_alternative<QString>(r)) << c.expected;
        EXPECT_TRUE(std::get<QString>(r).contains(QString::fromUtf8(c.expected)))
            << std::get<QString>(r).toStdString();
    }
}

TEST(FitFreeValue, ReadsBoundsAndStartAndRefusesWhatNoRunTakes)
{
    auto free = parseFreeValue(QStringLiteral("reproduktionsrate=1,5:6:3.25"));
    ASSERT_TRUE(std::holds_alternative<FreeValue>(free));
    EXPECT_EQ(std::get<FreeValue>(free).lower, 1.5);
    EXPECT_EQ(std::get<FreeValue>(free).upper, 6.0);
    EXPECT_EQ(std::get<FreeValue>(free).start, 3.25);
    free = parseFreeValue(QStringLiteral("infizierte=100:5000"));
    ASSERT_TRUE(std::holds_alternative<FreeValue>(free));
    EXPECT_FALSE(std::get<FreeValue>(free).start);

    const struct {
        const char* text;
        const char* expected;
    } refused[] = {
        {"ansteckung=1:2", "Unbekannte Eingabe \u201Eansteckung\u201C"},
        {"reproduktionsrate=6:1", "Die Untergrenze 6 muss unter der Obergrenze 1 liegen"},
        {"reproduktionsrate=2:2", "Die Untergrenze 2 muss unter der Obergrenze 2 liegen"},
        {"reproduktionsrate=1:200", "Ungültiger Wert für --reproduktionsrate: \"200\""},
        {"infizierte=1:3000000000", "Ungültiger Wert für --infizierte: \"3000000000\""},
        {"infizierte=1,5:20", "Ungültiger Wert für --infizierte: \"1,5\""},
        {"reproduktionsrate=1:6:7", "Der Startwert 7 liegt nicht zwischen 1 und 6"},
        {"reproduktionsrate=1", "hat nicht die Form"},
        {"reproduktionsrate", "hat nicht die Form"},
        {"wochen=10:20", "Die Dauer kann nicht angepasst werden"},
    };
    for (const auto& c : refused) {
        const auto r = parseFreeValue(QString::fromUtf8(c.text));
        ASSERT_TRUE(std::holds_alternative<QString>(r)) << c.text;
        EXPECT_TRUE(std::get<QString>(r).contains(QString::fromUtf8(c.expected)))
            << std::get<QString>(r).toStdString();
    }
}

TEST(FitLossTest, ScoresPerComparedWeek)
{
    ObservedSeries series;
    series.firstWeek = 1;
    series.newInfections = {0, 10, 100};
    const std::vector<double> simulated = {0.0, 10.0, 50.0};
    // Only week 3 differs: (ln 101 - ln 51)² over the two weeks 2 and 3.
    const double d = std::log(101.0) - std::log(51.0);
    EXPECT_DOUBLE_EQ(fitLoss(FitLoss::LogSquared, series, 2, 3, simulated), d * d / 2.0);
    // Poisson: 2 (100 ln(100/50) - 50) in week 3; week 1 has y = 0 and a mean
    // taken as 0.5, which adds 2 * 0.5.
    EXPECT_DOUBLE_EQ(fitLoss(FitLoss::Poisson, series, 1, 3, simulated),
                     (1.0 + 2.0 * (100.0 * std::log(2.0) - 50.0)) / 3.0);
    EXPECT_EQ(fitLoss(FitLoss::Poisson, series, 2, 2, simulated), 0.0);
    EXPECT_EQ(fitLossByName(QStringLiteral("poisson")), FitLoss::Poisson);
    EXPECT_EQ(fitLossByName(QStringLiteral("quadrat")), std::nullopt);
}

namespace {

constexpr int SmallGrid = 256;

TSimulationInputs smallGridInputs()
{
    TSimulationInputs inputs;
    inputs.infizierteStart = 2000;
    inputs.Neuinfizierte = 20;
    inputs.Impfen = 300;
    inputs.steigerung = 6000;
    inputs.Wochen = 20;
    return inputs;
}

// The observed series: the new infections of one run with a seed no fit uses.
ObservedSeries seriesOf(const TSimulationInputs& inputs, std::uint64_t seed,
                        Regeln rules = Regeln::Standard)
{
    struct Sink : TSimulationSink {
        ObservedSeries series;
        void ShowStatus(const QString&) override {}
        void BeginTable(const QStringList&) override {}
        void AddRow(const TWeekResult& row) override
        {
            series.newInfections.push_back(row.Census.NewInfections);
        }
        void WeekDone() override {}
        void EndTable(std::int32_t) override {}
        void ShowCurves(const TRunCurves&) override {}
    } sink;
    Random random(seed);
    Population population(random, SmallGrid);
    population.setRegeln(rules);
    EXPECT_FALSE(RunSimulation(inputs, sink, population));
    sink.series.newInfections.resize(static_cast<std::size_t>(inputs.Wochen), 0);
    return sink.series;
}

FreeValue freeValue(const char* text)
{
    return std::get<FreeValue>(parseFreeValue(QString::fromLatin1(text)));
}

FitPlan smallPlan(const ObservedSeries& series, std::vector<FreeValue> free)
{
    FitPlan plan;
    plan.series = series;
    plan.fixed = smallGridInputs();
    plan.free = std::move(free);
    plan.gridSize = SmallGrid;
    plan.seed = 1000;
    plan.seedGiven = true;
    plan.runsPerTrial = 3;
    plan.maxTrials = 80;
    return plan;
}

FitResult fitted(const FitPlan& plan, std::atomic<bool> stop = false)
{
    auto result = runFit(plan, stop);
    if (const QString* message = std::get_if<QString>(&result))
        ADD_FAILURE() << message->toStdString();
    return std::get<FitResult>(std::move(result));
}

bool warns(const FitResult& result, const char* text)
{
    for (const QString& warning : result.warnings)
        if (warning.contains(QString::fromUtf8(text)))
            return true;
    return false;
}

} // namespace

// Data made by a known run (rate 3.8, 40 newly infected at the start) are
// fitted from starts far from both. The data are one run on 65,536 persons,
// with its own randomness: fitted to the data of eight seeds (1 to 8), the
// best rate lay between 3.52 and 4.25 and the newly infected between 31 and
// 47, so the tolerances are half a unit of the rate and 12 persons; seeds 1
// and 7 are the closest and the farthest of those eight.
TEST(FitSearch, RecoversTheRateAndTheNewlyInfectedOfAKnownRun)
{
    TSimulationInputs truth = smallGridInputs();
    truth.Infektionsrate = 3.8;
    truth.Neuinfizierte = 40;
    for (const std::uint64_t dataSeed : {1u, 7u}) {
        const FitPlan plan =
            smallPlan(seriesOf(truth, dataSeed), {freeValue("reproduktionsrate=2,6:6:5,5"),
                                                  freeValue("neu-infizierte=5:150:120")});
        const FitResult result = fitted(plan);
        const FitTrial& best = result.trials[result.best];
        EXPECT_NEAR(best.values[0], 3.8, 0.5) << "data seed " << dataSeed;
        EXPECT_NEAR(best.values[1], 40.0, 12.0) << "data seed " << dataSeed;
        EXPECT_FALSE(warns(result, "Grenze")) << result.warnings.join(u'\n').toStdString();
        EXPECT_FALSE(warns(result, "gleichen einander aus"))
            << result.warnings.join(u'\n').toStdString();
        // The best run named is one of the best trial's runs; its table is
        // that run's, up to the week it ended in.
        ASSERT_LT(result.bestRun, 3u);
        ASSERT_FALSE(result.bestTable.empty());
        EXPECT_LE(result.bestTable.size(), 20u);
        EXPECT_EQ(result.bestTable.back().Census.NewInfections,
                  result.bestRuns[result.bestRun][result.bestTable.size() - 1]);
        EXPECT_EQ(result.bestInputs.Neuinfizierte, static_cast<std::int32_t>(best.values[1]));
    }
}

// A measure that lowers the rate from week 6 by a factor: data made with
// the factor 0.5 are fitted back with the factor free from 0.1 to 1, started
// at 0.9, the rate and all else fixed at the truth. Under the
// epidemiological rules, which the README recommends for fitting, the
// factor acts smoothly. Over eight data seeds (1 to 8) the best factor lay
// between 0.466 and 0.525, at most 0.034 from the truth, so the tolerance
// is 0.05; seeds 1 and 2 are the closest and the farthest of those eight.
// A factor 0.1 off would change the rate after week 6 by 0.38, which the
// weeks after it show plainly.
TEST(FitSearch, RecoversTheStrengthOfAMeasure)
{
    TSimulationInputs truth = smallGridInputs();
    truth.Infektionsrate = 3.8;
    truth.Neuinfizierte = 40;
    truth.Massnahmen = {std::get<TMeasure>(parseMeasure(QStringLiteral("beginn=6;rate=*0,5")))};
    for (const std::uint64_t dataSeed : {1u, 2u}) {
        FitPlan plan = smallPlan(seriesOf(truth, dataSeed, Regeln::Epidemiologisch),
                                 {freeValue("massnahme1.rate=0,1:1:0,9")});
        plan.fixed = truth;
        plan.rules = Regeln::Epidemiologisch;
        plan.maxTrials = 40;
        const FitResult result = fitted(plan);
        const FitTrial& best = result.trials[result.best];
        EXPECT_NEAR(best.values[0], 0.5, 0.05) << "data seed " << dataSeed;
        EXPECT_FALSE(warns(result, "Grenze")) << result.warnings.join(u'\n').toStdString();
        // The best inputs carry the fitted factor in their measure, the
        // rest of the measure as given.
        ASSERT_EQ(result.bestInputs.Massnahmen.size(), 1u);
        EXPECT_EQ(result.bestInputs.Massnahmen[0].rate->amount, best.values[0]);
        EXPECT_TRUE(result.bestInputs.Massnahmen[0].rate->factor);
        EXPECT_EQ(result.bestInputs.Massnahmen[0].start.week, 6);
        EXPECT_EQ(result.bestInputs.Infektionsrate, 3.8);
    }
}

// A measure's value can be free only where the schedule has that value, in
// bounds that make a sound measure; each refusal says so before any trial.
TEST(FitFreeValue, AMeasuresValueIsCheckedAgainstTheSchedule)
{
    const ObservedSeries series = seriesOf(smallGridInputs(), 9);
    const struct {
        const char* free;
        const char* measure; // none: no schedule
        const char* expected;
    } refused[] = {
        {"massnahme1.rate=0,2:1", nullptr, "--frei massnahme1.rate: Es gibt keine Maßnahmen"},
        {"massnahme2.rate=0,2:1", "beginn=6;rate=*0,5", "Es gibt nur 1 Maßnahmen"},
        {"massnahme1.impfungen=0:9", "beginn=6;rate=*0,5", "hat keinen Wert impfungen"},
        {"massnahme1.beginn=2,5:8", "beginn=6;rate=*0,5", "nur ganze Zahlen"},
        {"massnahme1.rate=0:1", "beginn=6;rate=*0,5", "--frei massnahme1.rate mit 0:"},
        {"massnahme1.beginn=0:8", "beginn=6;rate=*0,5", "--frei massnahme1.beginn mit 0:"},
    };
    for (const auto& c : refused) {
        FitPlan plan = smallPlan(series, {freeValue(c.free)});
        if (c.measure)
            plan.fixed.Massnahmen = {
                std::get<TMeasure>(parseMeasure(QString::fromLatin1(c.measure)))};
        const auto checked = checkFitPlan(plan);
        ASSERT_TRUE(std::holds_alternative<QString>(checked)) << c.free;
        EXPECT_TRUE(std::get<QString>(checked).contains(QString::fromUtf8(c.expected)))
            << std::get<QString>(checked).toStdString();
    }
    const auto notANumber = parseFreeValue(QStringLiteral("massnahme1.rate=0,2:viel"));
    ASSERT_TRUE(std::holds_alternative<QString>(notANumber));
    EXPECT_TRUE(std::get<QString>(notANumber).contains(u"\u201Eviel\u201C ist keine Zahl"));

    // Accepted: the start week, whole, lands in its measure; the other
    // measure stays as given.
    FitPlan plan = smallPlan(series, {freeValue("massnahme2.beginn=3:9")});
    plan.fixed.Massnahmen = {
        std::get<TMeasure>(parseMeasure(QStringLiteral("beginn=2;dauer=2;impfungen=0"))),
        std::get<TMeasure>(parseMeasure(QStringLiteral("beginn=6;rate=*0,5")))};
    ASSERT_TRUE(std::holds_alternative<FitWeeks>(checkFitPlan(plan)));
    EXPECT_EQ(plan.free[0].name(), QStringLiteral("massnahme2.beginn"));
    EXPECT_TRUE(plan.free[0].isWhole(plan.fixed.Massnahmen));
    const TSimulationInputs inputs = fitInputs(plan, std::vector<double>{6.6});
    EXPECT_EQ(inputs.Massnahmen[1].start.week, 7);
    EXPECT_EQ(inputs.Massnahmen[0], plan.fixed.Massnahmen[0]);
}

// The truth (rate 5.2) lies above the upper bound: the fit ends there and says so.
TEST(FitSearch, WarnsWhenTheBestValueEndsOnABound)
{
    TSimulationInputs truth = smallGridInputs();
    truth.Infektionsrate = 5.2;
    FitPlan plan = smallPlan(seriesOf(truth, 7), {freeValue("reproduktionsrate=2,6:3,9")});
    plan.maxTrials = 30;
    const FitResult result = fitted(plan);
    EXPECT_NEAR(result.trials[result.best].values[0], 3.9, 0.013);
    EXPECT_TRUE(warns(result, "reproduktionsrate endet an der Obergrenze 3,9"))
        << result.warnings.join(u'\n').toStdString();
    // A free rate under the standard rule gets its note.
    EXPECT_TRUE(warns(result, "erst über 0,5"));
}

// The first two weeks of an epidemic tell more infectious persons at the
// start from a faster spread hardly at all: the loss stays low along a line
// between the two values. Over the whole course the two are told apart.
TEST(FitSearch, WarnsWhenTwoValuesTradeOff)
{
    TSimulationInputs truth = smallGridInputs();
    truth.Infektionsrate = 3.8;
    truth.Neuinfizierte = 40;
    for (const std::uint64_t dataSeed : {7u, 8u}) {
        FitPlan plan = smallPlan(seriesOf(truth, dataSeed), {freeValue("reproduktionsrate=2,6:6"),
                                                             freeValue("neu-infizierte=5:150")});
        plan.lastWeek = 2;
        QStringList lines;
        auto answer = runFit(plan, std::atomic<bool>(false), [&](const FitProgress& progress) {
            lines << fitProgressLine(progress);
        });
        ASSERT_TRUE(std::holds_alternative<FitResult>(answer));
        const FitResult& shortWindow = std::get<FitResult>(answer);
        EXPECT_TRUE(warns(shortWindow, "reproduktionsrate und neu-infizierte gleichen einander "
                                       "aus: um den besten Versuch ändert sich der Fehler kaum, "
                                       "wenn der eine steigt und der andere fällt"))
            << shortWindow.warnings.join(u'\n').toStdString();
        // The probes are trials of their own, after the budget's.
        EXPECT_EQ(shortWindow.trials.back().phase, FitTrial::Phase::Probe);
        // and the progress says so rather than counting past the budget.
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(shortWindow.trials.size()));
        for (qsizetype t = 0; t < lines.size(); ++t) {
            const bool probe =
                shortWindow.trials[static_cast<std::size_t>(t)].phase == FitTrial::Phase::Probe;
            EXPECT_EQ(lines[t].startsWith(
                          QStringLiteral("Versuch %1 von %2").arg(t + 1).arg(plan.maxTrials)),
                      !probe)
                << lines[t].toStdString();
            EXPECT_EQ(lines[t].contains(u"Prüfung, ob Werte einander ausgleichen"), probe);
        }

        plan.lastWeek.reset();
        EXPECT_FALSE(warns(fitted(plan), "gleichen einander aus")) << dataSeed;
    }
}

// The same plan gives the same trials and answer, whether the populations
// work with one thread or two, and whether each seed keeps its reset.
TEST(FitSearch, IsDeterministicForOneAndTwoThreads)
{
    TSimulationInputs truth = smallGridInputs();
    truth.Infektionsrate = 3.3;
    FitPlan plan = smallPlan(seriesOf(truth, 9),
                             {freeValue("reproduktionsrate=2,6:6"), freeValue("impfungen=0:2000")});
    plan.maxTrials = 25;
    plan.threads = 1;
    const FitResult one = fitted(plan);
    plan.threads = 2;
    const FitResult two = fitted(plan);
    plan.sharedResets = false;
    const FitResult unshared = fitted(plan);
    for (const FitResult* other : {&two, &unshared}) {
        ASSERT_EQ(one.trials.size(), other->trials.size());
        for (std::size_t t = 0; t < one.trials.size(); ++t) {
            EXPECT_EQ(one.trials[t].values, other->trials[t].values) << t;
            EXPECT_EQ(one.trials[t].loss, other->trials[t].loss) << t;
        }
        EXPECT_EQ(one.best, other->best);
        EXPECT_EQ(one.bestRunStart, other->bestRunStart);
        EXPECT_EQ(fitTrialsCsv(plan, one), fitTrialsCsv(plan, *other));
    }
    // The budget's 25 trials, then the probes of the two values' trade-off.
    EXPECT_EQ(std::count_if(one.trials.begin(), one.trials.end(),
                            [](const FitTrial& t) { return t.phase != FitTrial::Phase::Probe; }),
              25);
}

TEST(FitSearch, AStopAnswersWithTheBestSoFar)
{
    FitPlan plan =
        smallPlan(seriesOf(smallGridInputs(), 9), {freeValue("reproduktionsrate=2,6:6")});
    std::atomic<bool> stop = false;
    int seen = 0;
    auto result = runFit(plan, stop, [&](const FitProgress& progress) {
        seen = static_cast<int>(progress.trial);
        if (progress.trial == 4)
            stop = true;
    });
    ASSERT_TRUE(std::holds_alternative<FitResult>(result));
    const FitResult& r = std::get<FitResult>(result);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.trials.size(), 4u);
    EXPECT_EQ(seen, 4);
    EXPECT_FALSE(r.bestTable.empty());

    // The time budget ends a search the same way, and says it was the time.
    plan.maxSeconds = 1;
    stop = false;
    result = runFit(plan, stop, [](const FitProgress&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    ASSERT_TRUE(std::holds_alternative<FitResult>(result));
    EXPECT_TRUE(std::get<FitResult>(result).stopped);
    EXPECT_TRUE(std::get<FitResult>(result).timedOut);
    // 0.4 s a trial: the time is up after the second trial or the third.
    EXPECT_GE(std::get<FitResult>(result).trials.size(), 2u);
    EXPECT_LE(std::get<FitResult>(result).trials.size(), 3u);
}

TEST(FitSearch, RefusesBoundsNoRunCanSimulate)
{
    FitPlan plan = smallPlan(seriesOf(smallGridInputs(), 9), {freeValue("infizierte=10:70000")});
    auto result = runFit(plan, false);
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_TRUE(std::get<QString>(result).contains(u"nicht simuliert werden"))
        << std::get<QString>(result).toStdString();
    plan.free = {};
    result = runFit(plan, false);
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_TRUE(std::get<QString>(result).contains(u"mindestens einen freien Wert"));
}

// The picture carries the best run's identity, as every picture of a run does.
// The chart's vertical axis stands at x = 0, where the y labels begin on the
// frame's left edge: a fit from week 1 must not start its weeks there.
TEST(FitChartTest, TheYLabelsStandClearOfTheAxis)
{
    FitPlan plan =
        smallPlan(seriesOf(smallGridInputs(), 9), {freeValue("reproduktionsrate=2,6:6")});
    plan.maxTrials = 4;
    const FitResult result = fitted(plan);
    ASSERT_EQ(result.weeks.first, 1);
    XYGrafikUnit chart;
    const QImage image = drawFitChart(chart, plan, result);
    const TChartState& state = chart.State();
    const int top = chart.WorldToPixel(state.XMin, state.YMax).y();
    const int bottom = chart.WorldToPixel(state.XMin, state.YMin).y();
    const int left = chart.WorldToPixel(state.XMin, state.YMin).x();
    int axis = 0;
    for (int y = top; y < bottom; ++y)
        axis += (image.pixel(left + 1, y) & 0xFFFFFFu) == clGray;
    EXPECT_LT(axis, (bottom - top) / 2) << "a gray line runs down the labels' first column";
}

TEST(FitChartTest, CarriesTheBestRunsTextChunks)
{
    FitPlan plan =
        smallPlan(seriesOf(smallGridInputs(), 9), {freeValue("reproduktionsrate=2,6:6")});
    plan.maxTrials = 6;
    plan.heldBack = 3;
    const FitResult result = fitted(plan);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("anpassung"));
    ASSERT_FALSE(saveFitChart(plan, result, file));
    const TPngTextRead texts = readPngTexts(file + QStringLiteral(".png"));
    ASSERT_TRUE(texts.texts) << texts.error.toStdString();
    QString kennung;
    QString comment;
    for (const auto& [key, text] : *texts.texts) {
        if (key == u"Kennung")
            kennung = text;
        if (key == u"Comment")
            comment = text;
    }
    EXPECT_EQ(kennung, QString::fromLatin1(kennungText(result.bestRunStart)));
    EXPECT_EQ(comment, fitRepeatCommand(plan, result));
}

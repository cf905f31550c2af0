// The sweep's designs and what is read from them: the Latin hypercube's
// strata and its seed, the partial rank correlations, and the experiment
// file written from a plan and read back through the command line's parser.
#include "tests/CaseNames.h"
#include "app/CommandLine.h"
#include "sweep/Experiment.h"
#include "sweep/Hypercube.h"
#include "tests/QtPrinters.h"
#include "sweep/RankCorrelation.h"
#include "sweep/Sweep.h"
#include "app/SweepCommand.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <set>
#include <string>

namespace vadaru {
namespace {

// Every stratum of every dimension holds exactly one point, and the point's
// value lies in its stratum, for point counts that divide the values and
// those that do not, down to one value per stratum.
struct StrataCase {
    std::int64_t points;
    std::int64_t values;
};

class HypercubeStrata : public ::testing::TestWithParam<StrataCase> {};

TEST_P(HypercubeStrata, HoldExactlyOnePointEach)
{
    const auto [points, values] = GetParam();
    for (const std::uint64_t seed : {0ull, 1ull, 12345678901234ull}) {
        for (std::size_t dimension = 0; dimension < 3; ++dimension) {
            std::vector<int> perStratum(static_cast<std::size_t>(points), 0);
            for (std::int64_t p = 0; p < points; ++p) {
                const std::int64_t index = hypercubeValueIndex(seed, dimension, p, points, values);
                ASSERT_GE(index, 0);
                ASSERT_LT(index, values);
                // The stratum the index lies in, found from the strata's bounds.
                std::int64_t stratum = 0;
                while (hypercubeStratumStart(stratum + 1, points, values) <= index)
                    ++stratum;
                EXPECT_EQ(stratum, hypercubeStratum(seed, dimension, p, points));
                ++perStratum[static_cast<std::size_t>(stratum)];
            }
            for (const int n : perStratum)
                ASSERT_EQ(n, 1) << "seed " << seed << " dimension " << dimension;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HypercubeStrata,
    ::testing::Values(StrataCase{1, 1}, StrataCase{2, 2}, StrataCase{5, 5}, StrataCase{10, 100},
                      StrataCase{7, 100}, StrataCase{17, 18}, StrataCase{64, 1000},
                      StrataCase{1000, 1'000'000'000'000LL}),
    [](const auto& c) {
        return caseName(c.index,
                        QStringLiteral("%1 of %2").arg(c.param.points).arg(c.param.values));
    });

std::vector<std::int64_t> design(std::uint64_t seed, std::size_t dimension, std::int64_t points,
                                 std::int64_t values)
{
    std::vector<std::int64_t> indices;
    for (std::int64_t p = 0; p < points; ++p)
        indices.push_back(hypercubeValueIndex(seed, dimension, p, points, values));
    return indices;
}

// The design is the seed's alone: the same seed gives the same points, asked
// in any order; another seed or another dimension orders them otherwise.
TEST(Hypercube, TheSeedAloneDecidesThePoints)
{
    const std::vector<std::int64_t> first = design(7, 0, 40, 400);
    std::vector<std::int64_t> backwards;
    for (std::int64_t p = 39; p >= 0; --p)
        backwards.insert(backwards.begin(), hypercubeValueIndex(7, 0, p, 40, 400));
    EXPECT_EQ(backwards, first);
    EXPECT_NE(design(8, 0, 40, 400), first);
    EXPECT_NE(design(7, 1, 40, 400), first);
}

// The plan's scenarios follow the design: each range's values cut into
// strata, a list of values stratified by size, and the run numbering of
// the plan (scenario after scenario) as on the full grid.
TEST(Hypercube, APlanCutsEveryRangeIntoStrataOfItsValues)
{
    SweepPlan plan;
    for (const char* text : {"impfungen=0:99000:1000", "reproduktionsrate=1:5:0,1",
                             "wochen=30;10;20;40;50", "massnahme1.rate=0,1:0,5:0,1"}) {
        auto range = parseSweepRange(QString::fromLatin1(text));
        ASSERT_TRUE(std::holds_alternative<SweepRange>(range)) << text;
        plan.ranges.push_back(std::get<SweepRange>(range));
    }
    plan.hypercubePoints = 5;
    plan.runsPerScenario = 2;
    plan.seed = 3;
    EXPECT_EQ(plan.scenarioCount(), 5);
    EXPECT_EQ(plan.runCount(), 10);
    for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
        const SweepRange& range = plan.ranges[k];
        std::vector<double> values;
        for (std::int64_t s = 0; s < 5; ++s)
            values.push_back(range.value(plan.valueIndex(s, k)));
        std::sort(values.begin(), values.end());
        // Sorted, the i-th point lies in the i-th fifth of the range's values.
        std::vector<double> all;
        for (std::int64_t i = 0; i < range.count(); ++i)
            all.push_back(range.value(i));
        std::sort(all.begin(), all.end());
        for (std::int64_t i = 0; i < 5; ++i) {
            const auto first = static_cast<std::size_t>(hypercubeStratumStart(i, 5, range.count()));
            const auto end =
                static_cast<std::size_t>(hypercubeStratumStart(i + 1, 5, range.count()));
            EXPECT_GE(values[static_cast<std::size_t>(i)], all[first])
                << range.name().toStdString();
            EXPECT_LE(values[static_cast<std::size_t>(i)], all[end - 1])
                << range.name().toStdString();
        }
    }
}

TEST(RankCorrelation, TiesShareTheMeanOfTheirRanks)
{
    const std::vector<double> values{10, 20, 20, 5, 20};
    EXPECT_EQ(rankValues(values), (std::vector<double>{2, 4, 4, 1, 4}));
}

// Worked by hand: the ranks are the values; Spearman's r of x1 and y is
// 1 - 6·4/(5·24) = 0.8, of x2 and y 1 - 6·14/120 = 0.3, of x1 and x2 0.8.
// Then PRCC(x1) = (0.8 - 0.8·0.3) / sqrt((1 - 0.64)(1 - 0.09)) = 0.97840...
// and PRCC(x2) = (0.3 - 0.8·0.8) / (1 - 0.64) = -0.94444...
TEST(RankCorrelation, AHandWorkedCaseOfTwoInputs)
{
    const std::vector<std::vector<double>> inputs{{1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}};
    // The outcome's scale does not matter, only its order.
    const std::vector<double> outcome{10, 300, 20, 5000, 400};
    const std::vector<double> prcc = partialRankCorrelations(inputs, outcome);
    ASSERT_EQ(prcc.size(), 2u);
    EXPECT_NEAR(prcc[0], 0.56 / std::sqrt(0.36 * 0.91), 1e-12);
    EXPECT_NEAR(prcc[1], -0.34 / 0.36, 1e-12);
    // One input alone: the partial correlation is Spearman's.
    EXPECT_NEAR(partialRankCorrelations({inputs[0]}, outcome)[0], 0.8, 1e-12);
}

// An outcome made of one input (strongly, through a monotone bend) and two
// others (weakly), over the points of a hypercube: the first input's
// coefficient is near 1, the others' are small, and a falling input's
// coefficient has a minus sign.
TEST(RankCorrelation, OneInputPlainlyDominates)
{
    constexpr std::int64_t Points = 60;
    std::vector<std::vector<double>> inputs(3);
    std::vector<double> outcome;
    for (std::int64_t p = 0; p < Points; ++p) {
        for (std::size_t k = 0; k < 3; ++k)
            inputs[k].push_back(static_cast<double>(hypercubeValueIndex(99, k, p, Points, 1000)) /
                                1000.0);
        outcome.push_back(std::exp(5.0 * inputs[0].back()) - 2.0 * inputs[1].back() +
                          0.5 * std::sin(40.0 * inputs[2].back()));
    }
    const std::vector<double> prcc = partialRankCorrelations(inputs, outcome);
    EXPECT_GT(prcc[0], 0.95);
    EXPECT_LT(prcc[1], 0.0);
    EXPECT_GT(prcc[1], -0.9);
    EXPECT_LT(std::abs(prcc[2]), 0.5);
    EXPECT_GT(prcc[0], std::abs(prcc[1]));
}

// What cannot be told is NaN, never a number that looks like an answer.
TEST(RankCorrelation, UndeterminedCasesAreNaN)
{
    const std::vector<double> rising{1, 2, 3, 4, 5, 6};
    const std::vector<double> mixed{3, 1, 6, 2, 5, 4};
    const std::vector<double> flat(6, 7.0);
    // An outcome that does not vary: nothing.
    for (const double r : partialRankCorrelations({rising, mixed}, flat))
        EXPECT_TRUE(std::isnan(r));
    // An input that does not vary: it alone; the other is Spearman's.
    const std::vector<double> one = partialRankCorrelations({flat, rising}, mixed);
    EXPECT_TRUE(std::isnan(one[0]));
    EXPECT_NEAR(one[1], correlation(rising, mixed), 1e-12);
    // Inputs in the same order: their ranks are one column twice.
    for (const double r : partialRankCorrelations({rising, rising}, mixed))
        EXPECT_TRUE(std::isnan(r));
    // As many observations as inputs + 1: no residual left to correlate.
    const std::vector<double> three{1, 2, 3};
    const std::vector<double> outcomeOfThree{3, 1, 2};
    for (const double r : partialRankCorrelations({three, {2, 3, 1}}, outcomeOfThree))
        EXPECT_TRUE(std::isnan(r));
}

// A plan written as an experiment file and read back through the command
// line's parser is the same plan: the repeating command says everything a
// plan runs with.
TEST(ExperimentFile, APlanRoundTripsThroughItsFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("reihe.txt"));
    const QStringList commandLines[] = {
        {"--variiere", "impfungen=0:300000:100000", "--laeufe", "3", "--seed", "7"},
        {"--variiere", "reproduktionsrate=1,5:3,5:0,5", "--variiere", "wochen=10;30;20",
         "--infizierte", "5000", "--regeln", "epidemiologisch", "--impfreihenfolge",
         "gleichmaessig", "--seed", "18446744073709551615"},
        {"--massnahme", "beginn=10;dauer=6;rate=*0,5", "--massnahme",
         "beginn=inzidenz>200;impfungen=0", "--variiere", "massnahme1.rate=0,3:0,8:0,01",
         "--variiere", "impfungen=0:900000:1000", "--variiere", "reproduktionsrate=2:4:0,01",
         "--hyperwuerfel", "20", "--uebersicht", "x.png", "--groesse", "infizierte", "--seed", "1"},
        {"--variiere", "steigt-auf=-5:5:1", "--reproduktionsrate", "2.25"},
    };
    for (QStringList arguments : commandLines) {
        if (arguments.contains(QStringLiteral("--uebersicht"))) {
            // The hypercube has no overview; the measure stays with the file.
            arguments.removeAt(arguments.indexOf(QStringLiteral("--uebersicht")) + 1);
            arguments.removeAll(QStringLiteral("--uebersicht"));
            arguments << QStringLiteral("--empfindlichkeit") << dir.filePath("e.csv");
        }
        auto parsed = parseSweepOptions(arguments);
        ASSERT_TRUE(std::holds_alternative<SweepPlan>(parsed))
            << std::get<QString>(parsed).toStdString();
        const SweepPlan& plan = std::get<SweepPlan>(parsed);
        ASSERT_EQ(saveExperimentFile(plan, file), std::nullopt);
        auto read = parseSweepOptions({QStringLiteral("--reihe"), file});
        ASSERT_TRUE(std::holds_alternative<SweepPlan>(read))
            << std::get<QString>(read).toStdString();
        const SweepPlan& back = std::get<SweepPlan>(read);
        EXPECT_EQ(sweepRepeatCommand(back), sweepRepeatCommand(plan))
            << arguments.join(u' ').toStdString();
        EXPECT_EQ(back.seedGiven, plan.seedGiven);
        EXPECT_EQ(back.measure, plan.measure);
        EXPECT_EQ(experimentFileText(back), experimentFileText(plan));
        for (std::int64_t s = 0; s < plan.scenarioCount(); ++s)
            for (std::size_t k = 0; k < plan.ranges.size(); ++k)
                ASSERT_EQ(back.ranges[k].value(back.valueIndex(s, k)),
                          plan.ranges[k].value(plan.valueIndex(s, k)));
    }
}

// The sample the README points to is a sweep the program takes.
TEST(ExperimentFile, TheSampleIsAHypercubeOfFourValues)
{
    auto parsed =
        parseSweepOptions({QStringLiteral("--reihe"),
                           QStringLiteral(VADARU_SOURCE_DIR "/examples/hyperwuerfel.txt")});
    ASSERT_TRUE(std::holds_alternative<SweepPlan>(parsed))
        << std::get<QString>(parsed).toStdString();
    const SweepPlan& plan = std::get<SweepPlan>(parsed);
    EXPECT_EQ(plan.hypercubePoints, 40);
    EXPECT_EQ(plan.ranges.size(), 4u);
    EXPECT_EQ(plan.fixed.Massnahmen.size(), 1u);
    EXPECT_EQ(plan.measure, SweepMeasure::Infected);
}

// Options after --reihe add to the file's or replace what stands once.
TEST(ExperimentFile, OptionsBesideTheFileAddToIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("reihe.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("# a comment\r\n\n  variiere = wochen=1:3:1  \r\nlaeufe=2\nseed = 4\n");
    out.close();
    auto parsed = parseSweepOptions({QStringLiteral("--reihe"), file, QStringLiteral("--seed"),
                                     QStringLiteral("9"), QStringLiteral("--csv"),
                                     dir.filePath(QStringLiteral("r.csv"))});
    ASSERT_TRUE(std::holds_alternative<SweepPlan>(parsed))
        << std::get<QString>(parsed).toStdString();
    const SweepPlan& plan = std::get<SweepPlan>(parsed);
    EXPECT_EQ(plan.runCount(), 6);
    EXPECT_EQ(plan.seed, 9u);
    EXPECT_TRUE(plan.csvFile);
}

// A file that is wrong is refused in every mode with its line and reason.
struct BadFileCase {
    const char* text;
    const char* messagePart;
};

class ExperimentFileRefused : public ::testing::TestWithParam<BadFileCase> {};

// A line far longer than any setting, to be refused without being quoted.
const char* longLine()
{
    static const std::string line =
        "variiere = wochen=1:3:1\nseed = " + std::string(5000, '7') + "\n";
    return line.c_str();
}

TEST_P(ExperimentFileRefused, NamesTheLineAndTheReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("reihe.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(GetParam().text);
    out.close();
    for (const Mode mode : {Mode::Sweep, Mode::Mpi}) {
        auto parsed = parseSweepOptions({QStringLiteral("--reihe"), file}, mode);
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << GetParam().text;
        const QString& message = std::get<QString>(parsed);
        EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().messagePart)))
            << message.toStdString();
        // A line's value names the file and the line; what only the whole
        // plan can tell (a hypercube finer than a range) is said as for options.
        if (QString::fromUtf8(GetParam().messagePart).startsWith(u"Zeile")) {
            EXPECT_TRUE(message.startsWith(u"--reihe ")) << message.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExperimentFileRefused,
    ::testing::Values(
        BadFileCase{"variiere = wochen=1:3:1\nlaeufe 2\n",
                    "Zeile 2: \"laeufe 2\" hat nicht die Form"},
        BadFileCase{"variiere = wochen=1:3:1\nlaufe = 2\n",
                    "Zeile 2: Unbekannter Schlüssel \"laufe\""},
        BadFileCase{"csv = x.csv\n", "Zeile 1: Unbekannter Schlüssel \"csv\""},
        BadFileCase{"reihe = andere.txt\n", "Zeile 1: Unbekannter Schlüssel"},
        BadFileCase{"--laeufe = 2\n", "Zeile 1: Unbekannter Schlüssel"},
        BadFileCase{"laeufe =\n", "Zeile 1: Bei laeufe fehlt der Wert"},
        BadFileCase{"laeufe = 2\n\nlaeufe = 3\n", "Zeile 3: laeufe steht schon in Zeile 1"},
        BadFileCase{"laeufe = zwei\n", "Zeile 1: Ungültiger Wert für --laeufe"},
        BadFileCase{"# x\nvariiere = impfungen=5:1:1\n", "Zeile 2: Der Bereich"},
        BadFileCase{"variiere = wochen=1;x\n", "Zeile 1: --variiere wochen: Ungültiger Wert"},
        BadFileCase{"reproduktionsrate = 200\n",
                    "Zeile 1: Ungültiger Wert für --reproduktionsrate"},
        BadFileCase{"massnahme = beginn=x\n", "Zeile 1:"},
        BadFileCase{"hyperwuerfel = 1\n", "Zeile 1: Ungültiger Wert für --hyperwuerfel"},
        BadFileCase{"variiere = wochen=1:3:1\n\xff\xfe\n", "kein UTF-8"},
        BadFileCase{"variiere = wochen=1:3:1\nvariiere = wochen=4:5:1\n",
                    "Zeile 2: wochen wird zweimal variiert"},
        BadFileCase{"variiere = wochen=1:3:1\nhyperwuerfel = 4\n", "wochen hat nur 3 Werte"},
        BadFileCase{"laeufe = 2\n", "braucht --variiere"},
        BadFileCase{longLine(), "Zeile 2: Die Zeile ist länger als 4096 Zeichen."}),
    [](const auto& c) { return caseName(c.index, QString::fromUtf8(c.param.text).left(60)); });

TEST(ExperimentFile, AMissingOrHugeFileIsRefusedBeforeReading)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("fehlt.txt"));
    auto parsed = parseSweepOptions({QStringLiteral("--reihe"), missing});
    ASSERT_TRUE(std::holds_alternative<QString>(parsed));
    EXPECT_TRUE(std::get<QString>(parsed).contains(u"fehlt.txt"))
        << std::get<QString>(parsed).toStdString();

    const QString huge = dir.filePath(QStringLiteral("gross.txt"));
    QFile out(huge);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(out.resize(MaxExperimentFileBytes + 1));
    out.close();
    parsed = parseSweepOptions({QStringLiteral("--reihe"), huge});
    ASSERT_TRUE(std::holds_alternative<QString>(parsed));
    EXPECT_TRUE(std::get<QString>(parsed).contains(u"gross.txt"))
        << std::get<QString>(parsed).toStdString();
    EXPECT_FALSE(std::get<QString>(parsed).contains(u"Zeile"))
        << std::get<QString>(parsed).toStdString();

    // Given twice: one file describes a sweep.
    const QString good = dir.filePath(QStringLiteral("gut.txt"));
    QFile written(good);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("variiere = wochen=1:2:1\n");
    written.close();
    parsed = parseSweepOptions({QStringLiteral("--reihe"), good, QStringLiteral("--reihe"), good});
    ASSERT_TRUE(std::holds_alternative<QString>(parsed));
    EXPECT_TRUE(std::get<QString>(parsed).contains(u"zweimal"))
        << std::get<QString>(parsed).toStdString();
}

} // namespace
} // namespace vadaru

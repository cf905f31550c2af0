// Runs that share their first weeks: every run's sink hears what the run
// alone tells it, report by report, whatever week the runs part in, with
// one, two or three threads, with no copy, one or two.
#include "simulation/SharedWeeks.h"
#include "tests/SmallRun.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <optional>

namespace vadaru {
namespace {

// Every report, in order; the timing in the last status text is left out,
// it is the only thing that may differ.
struct RecordingSink : TSimulationSink {
    QStringList said;
    void ShowStatus(const QString& text) override
    {
        QString t = text;
        if (t.startsWith(QStringLiteral("Berechnung in ")))
            t = t.mid(t.indexOf(QStringLiteral(" Sekunden")));
        said << QStringLiteral("status ") + t;
    }
    void BeginTable(const QStringList& headers) override
    {
        said << QStringLiteral("begin ") + headers.join(u',');
    }
    void AddRow(const TWeekResult& row) override
    {
        said << QStringLiteral("row %1: %2 %3 %4 %5 %6")
                    .arg(row.Week)
                    .arg(row.Census.NewInfections)
                    .arg(row.Census.Infected)
                    .arg(row.Census.Vaccinated)
                    .arg(row.Census.Unaffected)
                    .arg(row.Incidence, 0, 'g', 17);
    }
    void WeekDone() override { said << QStringLiteral("week done"); }
    void EndTable(std::int32_t peakWeek) override
    {
        said << QStringLiteral("end %1").arg(peakWeek);
    }
    void ShowCurves(const TRunCurves& curves) override
    {
        QString text = QStringLiteral("curves");
        for (const TMesswerte& curve : curves)
            text += QStringLiteral(" %1").arg(curve.size());
        said << text;
    }
};

constexpr int Grid = 64;
constexpr std::uint64_t Seed = 5;

// A rate cut by `factor` from week `start`, for `weeks` weeks (0: to the end).
TMeasure cut(std::int32_t start, double factor, std::int32_t weeks = 0)
{
    TMeasure m;
    m.start.week = start;
    m.rate = TMeasureSetting{true, factor};
    if (weeks > 0) {
        m.end.kind = TMeasureEnd::Kind::Duration;
        m.end.weeks = weeks;
    }
    return m;
}

// The same cut once the week's new infections exceed `threshold`.
TMeasure cutAbove(double threshold, double factor)
{
    TMeasure m;
    m.start.trigger = TMeasureTrigger{MeasureSignal::NewInfections, true, threshold};
    m.rate = TMeasureSetting{true, factor};
    return m;
}

TSimulationInputs withMeasures(TMeasureList measures, std::int32_t weeks = 12)
{
    TSimulationInputs in = smallRun(weeks);
    in.Infektionsrate = 3.5;
    in.Massnahmen = std::move(measures);
    return in;
}

QStringList alone(const TSimulationInputs& inputs, int threads)
{
    Random random(Seed);
    Population population(random, Grid);
    population.setThreadCount(threads);
    RecordingSink sink;
    EXPECT_EQ(RunSimulation(inputs, sink, population), std::nullopt);
    return sink.said;
}

struct Case {
    const char* what;
    std::vector<TSimulationInputs> runs;
    int copies;
    std::size_t leftOver; // runs left to run alone
};

std::vector<Case> cases()
{
    TSimulationInputs flat = withMeasures({});
    flat.steigerung = flat.Impfen; // no ramp: the week count changes no week
    std::vector<TSimulationInputs> lengths;
    for (const std::int32_t weeks : {2, 5, 9})
        lengths.push_back(flat), lengths.back().Wochen = weeks;
    TSimulationInputs ramp4 = withMeasures({}, 4);
    TSimulationInputs ramp8 = withMeasures({}, 8);
    return {
        {"a measure's start week",
         {withMeasures({cut(2, 0.3)}), withMeasures({cut(3, 0.3)}), withMeasures({cut(4, 0.3)}),
          withMeasures({cut(6, 0.3)}), withMeasures({})},
         1,
         0},
        {"a measure's strength",
         {withMeasures({cut(3, 0.2)}), withMeasures({cut(3, 0.5)}), withMeasures({cut(3, 0.8)})},
         1,
         0},
        {"a trigger's threshold",
         {withMeasures({cutAbove(20, 0.3)}), withMeasures({cutAbove(150, 0.3)}),
          withMeasures({cutAbove(1e9, 0.3)})},
         1,
         0},
        {"the week count without a ramp: no parting, shorter runs end first", lengths, 1, 0},
        {"the week count with a ramp: parting before the first week", {ramp4, ramp8}, 1, 1},
        {"a parting within a parting, one copy",
         {withMeasures({cut(2, 0.5)}), withMeasures({cut(2, 0.5, 2)}), withMeasures({}),
          withMeasures({}), withMeasures({})},
         1,
         1},
        {"a parting within a parting, two copies",
         {withMeasures({cut(2, 0.5)}), withMeasures({cut(2, 0.5, 2)}), withMeasures({}),
          withMeasures({}), withMeasures({})},
         2,
         0},
        {"no copy",
         {withMeasures({cut(2, 0.3)}), withMeasures({cut(4, 0.3)}), withMeasures({})},
         0,
         2},
        {"a different seeding is run alone",
         {withMeasures({cut(3, 0.3)}),
          [] {
              TSimulationInputs in = withMeasures({});
              in.Neuinfizierte = 60;
              return in;
          }()},
         1,
         1},
    };
}

TEST(SharedWeeks, EverySinkHearsWhatItsRunAloneTellsIt)
{
    for (const Case& c : cases()) {
        for (const int threads : {1, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << threads << " threads");
            Random random(Seed);
            Population population(random, Grid);
            population.setThreadCount(threads);
            std::vector<RecordingSink> sinks(c.runs.size());
            std::vector<TSharedRun> runs;
            for (std::size_t k = 0; k < c.runs.size(); ++k)
                runs.push_back({&c.runs[k], &sinks[k]});
            std::vector<std::size_t> done;
            auto result = RunSimulationsSharingWeeks(
                runs, population, [&](std::size_t k) { done.push_back(k); }, {}, c.copies);
            ASSERT_TRUE(std::holds_alternative<std::vector<std::size_t>>(result));
            const auto leftOver = std::get<std::vector<std::size_t>>(result);
            EXPECT_EQ(leftOver.size(), c.leftOver);
            EXPECT_EQ(done.size() + leftOver.size(), c.runs.size());
            // The runs left over, alone on the same population, as a sweep runs them.
            for (const std::size_t k : leftOver) {
                EXPECT_EQ(std::count(done.begin(), done.end(), k), 0);
                random.setSeed(Seed);
                sinks[k] = RecordingSink();
                ASSERT_EQ(RunSimulation(c.runs[k], sinks[k], population), std::nullopt);
            }
            for (std::size_t k = 0; k < c.runs.size(); ++k)
                EXPECT_EQ(sinks[k].said, alone(c.runs[k], threads)) << "run " << k;
            // The runs differ in their tables: the case shows something.
            EXPECT_NE(sinks.front().said, sinks.back().said);
        }
    }
}

// A stop asked for between two weeks leaves the runs unfinished there:
// none is told it is done, none is left over.
TEST(SharedWeeks, AStopEndsEveryRunWhereItStands)
{
    Random random(Seed);
    Population population(random, Grid);
    const std::vector<TSimulationInputs> inputs{withMeasures({cut(2, 0.3)}), withMeasures({})};
    std::vector<RecordingSink> sinks(2);
    const std::vector<TSharedRun> runs{{&inputs[0], &sinks[0]}, {&inputs[1], &sinks[1]}};
    int weeks = 0;
    std::vector<std::size_t> done;
    auto result = RunSimulationsSharingWeeks(
        runs, population, [&](std::size_t k) { done.push_back(k); }, [&] { return ++weeks <= 3; });
    ASSERT_TRUE(std::holds_alternative<std::vector<std::size_t>>(result));
    EXPECT_TRUE(std::get<std::vector<std::size_t>>(result).empty());
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(weeks, 4);
}

} // namespace
} // namespace vadaru

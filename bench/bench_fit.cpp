// The time of a fit's trials on the program's grid: `bench_fit K SHARED
// TRIALS` fits the rate to the new infections of one default run (rate 3.8,
// 16 weeks, seed 42) with K runs per trial, each seed on a population of its
// own (SHARED 1: later trials take its reset over) or all on one
// (SHARED 0: every change of seed resets anew), and prints the seconds per
// trial after the first, whose resets every fit pays.
#include "fit/Fit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    using namespace vadaru;
    if (argc != 4) {
        std::fputs("Aufruf: bench_fit LAEUFE GETEILT(0|1) VERSUCHE\n", stderr);
        return 2;
    }
    TSimulationInputs truth;
    truth.Infektionsrate = 3.8;
    truth.Wochen = 16;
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
    {
        Random random(42);
        Population population(random);
        if (auto error = RunSimulation(truth, sink, population)) {
            std::fprintf(stderr, "%s\n", qPrintable(*error));
            return 1;
        }
    }

    FitPlan plan;
    plan.series = sink.series;
    plan.fixed = truth;
    plan.free = {std::get<FreeValue>(parseFreeValue(QStringLiteral("reproduktionsrate=2,6:5")))};
    plan.runsPerTrial = std::atoll(argv[1]);
    plan.sharedResets = std::atoi(argv[2]) != 0;
    plan.maxTrials = std::atoll(argv[3]);
    plan.seed = 1;
    const std::atomic<bool> stop{false};
    using Clock = std::chrono::steady_clock;
    Clock::time_point first;
    Clock::time_point last;
    std::int64_t trials = 0;
    auto result = runFit(plan, stop, [&](const FitProgress& progress) {
        last = Clock::now();
        if (progress.trial == 1)
            first = last;
        trials = progress.trial;
    });
    if (const QString* error = std::get_if<QString>(&result)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    std::printf("k=%s geteilt=%s Versuche=%lld s/Versuch nach dem ersten=%.3f\n", argv[1], argv[2],
                static_cast<long long>(trials), trials > 1 ? seconds / double(trials - 1) : 0.0);
    return 0;
}

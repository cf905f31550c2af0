// A run small enough for a unit test on a grid of a few thousand persons:
// a few hundred infected at the start, a slowly rising vaccination, a rate
// that spreads for some weeks; and a sink that only counts what it is told.
#pragma once

#include "simulation/SimulationRun.h"

#include <cstdint>

namespace vadaru {

inline TSimulationInputs smallRun(std::int32_t weeks = 10)
{
    TSimulationInputs in;
    in.infizierteStart = 300;
    in.Neuinfizierte = 40;
    in.Impfen = 50;
    in.steigerung = 400;
    in.Infektionsrate = 2.5;
    in.Wochen = weeks;
    return in;
}

// Counts the rows and the ends of tables; every other report is dropped.
struct CountingSink : TSimulationSink {
    int rows = 0;
    int ends = 0;
    void ShowStatus(const QString&) override {}
    void BeginTable(const QStringList&) override {}
    void AddRow(const TWeekResult&) override { ++rows; }
    void WeekDone() override {}
    void EndTable(std::int32_t) override { ++ends; }
    void ShowCurves(const TRunCurves&) override {}
};

} // namespace vadaru

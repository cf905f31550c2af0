// The map's cost on the full grid: counting one week into blocks (from the
// population's census per block, as a run does, and from a grid of bytes),
// keeping the last week's persons at two bits each (alone, and with the
// week's blocks counted in the same pass), and rendering the
// overview and a tile at 1:1 from them.
#include "map/MapImage.h"
#include "simulation/Population.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace vadaru;

namespace {

// The grid of the default epidemic after six weeks of the default ramp, its
// census per block kept.
Population& peakPopulation()
{
    static Random random(2026);
    static Population* population = [] {
        auto* p = new Population(random);
        p->setBlockCensus(true);
        p->ResetPopulation();
        p->SeedInfections(2414000, 12000);
        for (std::int32_t v : {1091957, 1582567, 2070483, 2554369, 3032899, 3504759})
            p->SimulateWeek(v, 3.5);
        return p;
    }();
    return *population;
}

void BM_RecordWeekFromCensus(benchmark::State& state)
{
    Population& p = peakPopulation();
    PopulationMap map;
    for (auto _ : state) {
        map.start(p.gridSize());
        map.recordWeek(p);
    }
}
BENCHMARK(BM_RecordWeekFromCensus)->Unit(benchmark::kMillisecond);

// Keeping the last week's persons from the grid and the 1s waiting in the bitmap.
void BM_RecordPersonsFromView(benchmark::State& state)
{
    Population& p = peakPopulation();
    PopulationMap map;
    map.start(p.gridSize());
    map.recordWeek(p);
    for (auto _ : state)
        map.recordPersons(p.gridView());
}
BENCHMARK(BM_RecordPersonsFromView)->Unit(benchmark::kMillisecond);

// The last week alone, persons and blocks from one pass over the grid and
// the bitmap, as --karte takes it at the end of a run.
void BM_RecordLastWeek(benchmark::State& state)
{
    Population& p = peakPopulation();
    PopulationMap map;
    map.start(p.gridSize());
    for (auto _ : state)
        map.recordLastWeek(p.gridView(), 6);
}
BENCHMARK(BM_RecordLastWeek)->Unit(benchmark::kMillisecond);

void BM_RecordWeek(benchmark::State& state)
{
    const Population& p = peakPopulation();
    PopulationMap map;
    for (auto _ : state) {
        map.start(p.gridSize());
        map.recordWeek(p.PopulationGrid());
    }
}
BENCHMARK(BM_RecordWeek)->Unit(benchmark::kMillisecond);

void BM_RecordPersons(benchmark::State& state)
{
    const Population& p = peakPopulation();
    PopulationMap map;
    map.start(p.gridSize());
    map.recordWeek(p.PopulationGrid());
    for (auto _ : state)
        map.recordPersons(p.PopulationGrid());
}
BENCHMARK(BM_RecordPersons)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& state)
{
    const Population& p = peakPopulation();
    PopulationMap map;
    map.start(p.gridSize());
    map.recordWeek(p.PopulationGrid());
    map.recordPersons(p.PopulationGrid());
    const MapZoom zoom = mapZoomLevels()[static_cast<std::size_t>(state.range(0))];
    const int side = std::min(mapPixels(map, zoom), 256);
    const int origin = std::clamp(mapPixels(map, zoom) / 2, 0, mapPixels(map, zoom) - side);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderMap(map, 0, zoom, QRect(origin, origin, side, side)));
}
// Tiles of 256 × 256 pixels from 16 persons per pixel down to 1:1.
BENCHMARK(BM_Render)->DenseRange(0, 4)->ArgName("zoomLevel")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

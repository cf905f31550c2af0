// The chart of a simulation run as the program shows and saves it: title,
// axis captions, Arial 16, the legend below the plot and the four curves in
// their colours. The main window and the headless mode both draw through
// this one function, so the saved chart is the one on screen.
#pragma once

#include "common/Messwerte.h"
#include "simulation/SimulationRun.h"
#include "chart/XYGrafikUnit.h"

#include <array>
#include <span>
#include <vector>

namespace vadaru {

// The designed size of the main window's image area, which the chart fills.
inline constexpr int ChartAreaWidth = 634;
inline constexpr int ChartAreaHeight = 453;

// Clears `chart` and draws the run's curves on it, in the order a run hands
// them over (infected, new infections, vaccinated, unaffected; this is
// TRunCurves), at width × height before the drawing widens the image for the
// last x label and heightens it by the legend rows. A run of one week shows
// its points as marks; a run of none leaves only the background. Afterwards GraphBitmap() and GraphHeight() give the
// picture and its full height; the main window passes the size of its image
// area and sets its own height to GraphHeight() + 120.
// Colour and caption of each curve, in the order of TRunCurves. The captions
// are the table's column captions; the map shows its states in these colours.
struct CurveLook {
    TColor color;
    const char* caption;
};
inline constexpr std::array<CurveLook, 4> SimulationCurveLooks{{
    {0x0000FF, "Infizierte"},
    {0x000080, "Neuinfektionen"},
    {0x800000, "Geimpfte"},
    {0x008000, "Unbelastet"},
}};

// A phase in which a measure of the run's schedule was in force: weeks
// first to last, both included, and the short label the chart shows ("M1"
// for the schedule's first measure).
struct MeasureBand {
    std::size_t measure = 0; // from 0, in the schedule
    std::int32_t first = 0;
    std::int32_t last = 0;
    QString label;
    bool operator==(const MeasureBand&) const = default;
};
// The phases of the schedule's measures in a run whose weeks had these
// rows, measure by measure, by the rules the run followed (weeksInForce).
std::vector<MeasureBand> measureBands(std::span<const TMeasure> measures,
                                      std::span<const TWeekResult> rows);

// Draws the run's chart as described above. With `previous`, an earlier
// run's curves are drawn for comparison: thin and dashed in the same
// colours, in ranges that cover both runs, with one legend entry for them.
// Without it the chart is exactly the run's own. `logarithmic` puts the y
// axis in decades, so that new infections show beside the millions. Each
// of `bands` lays a light band over its weeks (from half a week before the
// first to half a week after the last) with its label at the top, under the
// curves; without bands the chart is exactly the one drawn without them.
void drawSimulationChart(XYGrafikUnit& chart, const std::array<TMesswerte, 4>& curves, int width,
                         int height, const std::array<TMesswerte, 4>* previous = nullptr,
                         bool logarithmic = false, std::span<const MeasureBand> bands = {});

} // namespace vadaru

#include "SimulationChart.h"

namespace vadaru {

void drawSimulationChart(XYGrafikUnit& chart, const std::array<TMesswerte, 4>& curves, int width,
                         int height)
{
    struct Look {
        TColor color;
        const char* caption;
    };
    static constexpr std::array<Look, 4> looks{{
        {0x0000FF, "Infizierte"},
        {0x000080, "Neuinfektionen"},
        {0x800000, "Geimpfte"},
        {0x008000, "Unbelastet"},
    }};

    chart.ClearGraph();
    chart.InitGraph(width, height, 2, 3, true);
    chart.SetGraphCaptions(QStringLiteral("Vadaru Simulation"), QStringLiteral("Woche"),
                           QStringLiteral("Personen [Mill.]"));
    chart.SetAxisFormats(QStringLiteral("%.0n"), QStringLiteral("%.0n"));
    chart.SetGraphFont(QStringLiteral("Arial"), 16);
    chart.SetLegendMode(true);
    for (std::size_t i = 0; i < curves.size(); ++i)
        chart.AddCurve(curves[i], looks[i].color, QString::fromUtf8(looks[i].caption));
    chart.DrawGraph();
}

} // namespace vadaru

#include "SweepChart.h"

#include "BuildInfo.h"
#include "NumberText.h"
#include "RunIdentity.h"
#include "PngWriter.h"
#include "SimulationChart.h"
#include "XYGrafikUnit.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace vadaru {

namespace {

// Curve colours (0x00BBGGRR), dark enough to read on white and apart from each other.
constexpr std::array<TColor, 8> Palette{0x0000C0, 0xC00000, 0x008000, 0x0080FF,
                                        0x800080, 0x808000, 0x404040, 0x004080};

QColor tintOf(TColor color)
{
    // A light tint, laid on by keeping the darker of each channel: white
    // turns into it, curves, grid and text stay as they were.
    const QColor c(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                   static_cast<int>((color >> 16) & 0xFF));
    auto light = [](int v) { return 255 - (255 - v) / 5; };
    return QColor(light(c.red()), light(c.green()), light(c.blue()));
}

// The smallest round step (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a
// power of ten, at least 1) that is at least value: ten steps of it give the
// y axis round labels without much room to spare.
double niceStep(double value)
{
    value = std::max(value, 1.0);
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double factor : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0})
        if (factor * power >= value)
            return factor * power;
    return 10.0 * power;
}

struct Series {
    TMesswerte median;
    TMesswerte minimum;
    TMesswerte maximum;
    QString caption;
};

} // namespace

QImage drawSweepOverview(XYGrafikUnit& chart, const SweepPlan& plan,
                         std::span<const SweepOutcome> outcomes)
{
    const SweepRange& first = plan.ranges.front();
    const std::int64_t seriesCount = plan.ranges.size() > 1 ? plan.ranges[1].count() : 1;
    const auto measure = static_cast<std::size_t>(plan.measure);
    const auto perScenario = static_cast<std::size_t>(plan.runsPerScenario);
    const bool band = plan.runsPerScenario > 1;

    std::vector<Series> series(static_cast<std::size_t>(seriesCount));
    double ymin = 0.0;
    double ymax = 0.0;
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        const auto runs = outcomes.subspan(static_cast<std::size_t>(s) * perScenario, perScenario);
        const SweepSummary summary = summarize(runs);
        const double x = first.value(plan.valueIndex(s, 0));
        Series& line =
            series[static_cast<std::size_t>(seriesCount > 1 ? plan.valueIndex(s, 1) : 0)];
        line.median.push_back({x, summary.median[measure], 0});
        line.minimum.push_back({x, summary.minimum[measure], 0});
        line.maximum.push_back({x, summary.maximum[measure], 0});
        ymin = std::min(ymin, summary.minimum[measure]);
        ymax = std::max(ymax, summary.maximum[measure]);
    }
    if (ymax == ymin)
        ymax = ymin + 1.0;
    ymax = ymin + 10.0 * niceStep((ymax - ymin) / 10.0);
    for (std::size_t j = 0; j < series.size(); ++j) {
        if (seriesCount > 1) {
            const SweepRange& second = plan.ranges[1];
            series[j].caption = QStringLiteral("%1 = %2").arg(
                second.name(), formatNumber(NumberFormat{second.decimals, true},
                                            second.value(static_cast<std::int64_t>(j))));
        } else {
            series[j].caption = band ? QStringLiteral("Median, Band von Minimum bis Maximum")
                                     : sweepRunHeader(plan)[plan.ranges.size() + 1 + measure].text;
        }
    }

    const bool weeks =
        plan.measure == SweepMeasure::PeakWeek || plan.measure == SweepMeasure::LastWeek;
    chart.ClearGraph();
    chart.InitGraph(ChartAreaWidth, ChartAreaHeight, 2, 3, true);
    chart.SetGraphCaptions(sweepRunHeader(plan)[plan.ranges.size() + 1 + measure].text,
                           first.name(),
                           weeks ? QStringLiteral("Woche") : QStringLiteral("Personen"));
    // Enough decimals for the ten x labels to differ: 2 to 4 in tenths reads
    // 2,0 2,2 …, not 2 2 2 3.
    const double division = (first.value(first.count() - 1) - first.value(0)) / 10.0;
    int xDecimals = first.decimals;
    while (xDecimals < 3) {
        const double scaled = division * std::pow(10.0, xDecimals);
        if (std::abs(scaled - std::round(scaled)) < 1e-9)
            break;
        ++xDecimals;
    }
    chart.SetAxisFormats(QStringLiteral("%.%1n").arg(xDecimals), QStringLiteral("%.0n"));
    chart.SetGraphFont(QStringLiteral("Arial"), 16);
    chart.SetLegendMode(true);
    for (std::size_t j = 0; j < series.size(); ++j)
        chart.AddCurve(series[j].median, Palette[j % Palette.size()], series[j].caption);
    // The ranges cover the bands, and the y axis starts at 0 so that
    // differences are not magnified.
    chart.SetRanges(first.value(0), first.value(first.count() - 1), ymin, ymax);
    chart.DrawGraph();

    QImage image = chart.GraphBitmap().copy();
    if (band) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Darken);
        painter.setPen(Qt::NoPen);
        for (std::size_t j = 0; j < series.size(); ++j) {
            QPolygon polygon;
            for (const TMessrecord& p : series[j].maximum)
                polygon << chart.WorldToPixel(p.X, p.Y);
            for (auto p = series[j].minimum.rbegin(); p != series[j].minimum.rend(); ++p)
                polygon << chart.WorldToPixel(p->X, p->Y);
            painter.setBrush(tintOf(Palette[j % Palette.size()]));
            painter.drawPolygon(polygon);
        }
    }
    return image;
}

std::optional<QString> saveSweepOverview(const SweepPlan& plan,
                                         std::span<const SweepOutcome> outcomes,
                                         const QString& fileName)
{
    XYGrafikUnit chart;
    const QImage image = drawSweepOverview(chart, plan, outcomes);
    TPngTexts texts = {
        {QStringLiteral("Software"), versionLine(QStringLiteral("vadaru"))},
        {QStringLiteral("Comment"), sweepRepeatCommand(plan)},
        {QStringLiteral("Impfreihenfolge"), impfreihenfolgeName(plan.order)},
    };
    if (plan.rules != Regeln::Standard)
        texts.append({QStringLiteral("Regeln"), regelnName(plan.rules)});
    return writePngWithColorKey(image, XYGrafikUnit::BackgroundColor, pngFileName(fileName), texts);
}

} // namespace vadaru

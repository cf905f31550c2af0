/*
 * Turns the results of many simulation runs into images: outcomes over a varied input, weekly
 * curves and bars of rank correlations. The overview and the weekly chart both reduce their runs
 * to median, minimum and maximum per x position, collect these in a BandChart and pass it to
 * drawBandChart, which drives the chart library and lays the bands over a copy of its bitmap. The
 * sensitivity bars are painted directly with QPainter. The overview can also be encoded as a PNG
 * that carries the command repeating the sweep; errors on that path come back as message strings.
 */
#include "sweep/SweepChart.h"

#include "common/BuildInfo.h"
#include "common/NumberText.h"
#include "simulation/RunIdentity.h"
#include "chart/PngWriter.h"
#include "common/SaveFile.h"
#include "chart/SimulationChart.h"
#include "chart/XYGrafikUnit.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <map>
#include <cmath>

namespace vadaru {

namespace {

// Curve colours (0x00BBGGRR), dark enough to read on white and apart from each other.
constexpr std::array<TColor, 8> Palette{0x0000C0, 0xC00000, 0x008000, 0x0080FF,
                                        0x800080, 0x808000, 0x404040, 0x004080};

// Each channel keeps a fifth of its distance from white: 0x0000C0 has red 192, which becomes 255 -
// 63 / 5 = 243, while green and blue go from 0 to 204. Red sits in the lowest byte of TColor,
// hence the order of the shifts.
QColor tintOf(TColor color)
{
    // A light tint, laid on by keeping the darker of each channel: white
    // turns into it, curves, grid and text stay as they were.
    const QColor c(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                   static_cast<int>((color >> 16) & 0xFF));
    auto light = [](int v) { return 255 - (255 - v) / 5; };
    return QColor(light(c.red()), light(c.green()), light(c.blue()));
}

} // namespace

// Splits value into a power of ten and a factor, then takes the first listed factor that reaches
// it, so the list must stay ascending. For 37 the power is 10 and the result 4.0 * 10 = 40.
double niceStep(double value)
{
    // Zero and negative values have no usable logarithm; raising them to 1 also keeps the step
    // from falling below one.
    value = std::max(value, 1.0);
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double factor : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0})
        if (factor * power >= value)
            return factor * power;
    // Reached when value is above 8 times its power: 85 gives 100.
    return 10.0 * power;
}

// The medians go through the chart library as ordinary curves; the bands are added afterwards,
// because their corners are found with WorldToPixel on the chart as it was drawn.
QImage drawBandChart(XYGrafikUnit& chart, const BandChart& picture)
{
    chart.ClearGraph();
    chart.InitGraph(ChartAreaWidth, ChartAreaHeight, 2, 3, true);
    chart.SetGraphCaptions(picture.title, picture.xCaption, picture.yCaption);
    // The number of x decimals is put into the format itself, so 1 gives "%.1n"; y labels have no
    // decimals.
    chart.SetAxisFormats(QStringLiteral("%.%1n").arg(picture.xDecimals), QStringLiteral("%.0n"));
    chart.SetGraphFont(QStringLiteral("Arial"), 16);
    chart.SetLegendMode(true);
    for (std::size_t j = 0; j < picture.series.size(); ++j)
        chart.AddCurve(picture.series[j].median, Palette[j % Palette.size()],
                       picture.series[j].caption);
    chart.SetRanges(picture.xmin, picture.xmax, picture.ymin, picture.ymax);
    chart.DrawGraph();

    // The bands are painted into a copy, so the chart's own bitmap keeps only the curves.
    QImage image = chart.GraphBitmap().copy();
    if (picture.band) {
        QPainter painter(&image);
        // Darken lets the bands come after the curves without covering them, and where two bands
        // overlap both tints remain visible.
        painter.setCompositionMode(QPainter::CompositionMode_Darken);
        painter.setPen(Qt::NoPen);
        for (std::size_t j = 0; j < picture.series.size(); ++j) {
            QPolygon polygon;
            for (const TMessrecord& p : picture.series[j].maximum)
                polygon << chart.WorldToPixel(p.X, p.Y);
            // Back along the minimum from right to left, so that the outline closes around the
            // band; walking it from left to right would make the polygon cross itself.
            for (auto p = picture.series[j].minimum.rbegin(); p != picture.series[j].minimum.rend();
                 ++p)
                polygon << chart.WorldToPixel(p->X, p->Y);
            painter.setBrush(tintOf(Palette[j % Palette.size()]));
            painter.drawPolygon(polygon);
        }
    }
    return image;
}

double roundedTop(double ymin, double ymax)
{
    if (ymax == ymin)
        ymax = ymin + 1.0;
    return ymin + 10.0 * niceStep((ymax - ymin) / 10.0);
}

// Wraps every outcome in an optional so that complete and stopped sweeps share one drawing path.
// The explicit span type selects the other overload.
QImage drawSweepOverview(XYGrafikUnit& chart, const SweepPlan& plan,
                         std::span<const SweepOutcome> outcomes)
{
    std::vector<std::optional<SweepOutcome>> all(outcomes.begin(), outcomes.end());
    return drawSweepOverview(chart, plan, std::span<const std::optional<SweepOutcome>>(all));
}

// Needs at least one range in the plan and one entry in outcomes per run, finished or not, since a
// run is found by its position alone.
QImage drawSweepOverview(XYGrafikUnit& chart, const SweepPlan& plan,
                         std::span<const std::optional<SweepOutcome>> outcomes)
{
    const SweepRange& first = plan.ranges.front();
    // One curve for each value of the second range, or a single curve when only one range is
    // varied.
    const std::int64_t seriesCount = plan.ranges.size() > 1 ? plan.ranges[1].count() : 1;
    const auto measure = static_cast<std::size_t>(plan.measure);
    const auto perScenario = static_cast<std::size_t>(plan.runsPerScenario);

    BandChart picture;
    // Overrides BandChart's default of 1, so that the top follows from the data even when all
    // outcomes are small.
    picture.ymax = 0.0;
    picture.band = plan.runsPerScenario > 1;
    picture.series.resize(static_cast<std::size_t>(seriesCount));
    std::vector<SweepOutcome> runs;
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        // The runs of a scenario lie side by side: with 3 runs each, scenario 2 reads entries 6, 7
        // and 8.
        runs.clear();
        for (std::size_t r = 0; r < perScenario; ++r)
            if (const auto& outcome = outcomes[static_cast<std::size_t>(s) * perScenario + r])
                runs.push_back(*outcome);
        // A scenario of a stopped sweep without a finished run leaves a gap.
        if (runs.empty())
            continue;
        const SweepSummary summary = summarize(runs);
        const double x = first.value(plan.valueIndex(s, 0));
        // The first range gives the x position, the second the curve. With ranges of 3 and 4
        // values, scenario 6 has the indices 1 and 2: the second x position on the third curve.
        BandSeries& line =
            picture.series[static_cast<std::size_t>(seriesCount > 1 ? plan.valueIndex(s, 1) : 0)];
        line.median.push_back({x, summary.median[measure], 0});
        line.minimum.push_back({x, summary.minimum[measure], 0});
        line.maximum.push_back({x, summary.maximum[measure], 0});
        // ymin starts at 0 and can only move down, so it leaves 0 only for negative outcomes.
        picture.ymin = std::min(picture.ymin, summary.minimum[measure]);
        picture.ymax = std::max(picture.ymax, summary.maximum[measure]);
    }
    // Rounded only after the loop, when both extremes are final.
    picture.ymax = roundedTop(picture.ymin, picture.ymax);
    for (std::size_t j = 0; j < picture.series.size(); ++j) {
        if (seriesCount > 1) {
            const SweepRange& second = plan.ranges[1];
            picture.series[j].caption = QStringLiteral("%1 = %2").arg(
                second.name(), formatNumber(NumberFormat{second.decimals, true},
                                            second.value(static_cast<std::int64_t>(j))));
        } else {
            // The index follows the column layout of sweepRunHeader, where the measures come after
            // ranges.size() + 2 other columns; a change of those columns must be carried over here
            // and to the title below.
            picture.series[j].caption =
                picture.band ? QStringLiteral("Median, Band von Minimum bis Maximum")
                             : sweepRunHeader(plan)[plan.ranges.size() + 2 + measure].text;
        }
    }

    // These two outcomes are week numbers, the others counts of people, so the y axis needs a
    // different caption.
    const bool weeks =
        plan.measure == SweepMeasure::PeakWeek || plan.measure == SweepMeasure::LastWeek;
    picture.title = sweepRunHeader(plan)[plan.ranges.size() + 2 + measure].text;
    picture.xCaption = first.name();
    picture.yCaption = weeks ? QStringLiteral("Woche") : QStringLiteral("Personen");
    // Enough decimals for the ten x labels to differ: 2 to 4 in tenths reads
    // 2,0 2,2 …, not 2 2 2 3.
    const double division = (first.value(first.count() - 1) - first.value(0)) / 10.0;
    picture.xDecimals = first.decimals;
    // Adds decimals until one division is a whole number of the last digit. From 2 to 4 a division
    // is 0.2, which becomes whole at one decimal. A division such as 1/3 never does, so the search
    // ends at 3; a range with more decimals of its own keeps them.
    while (picture.xDecimals < 3) {
        const double scaled = division * std::pow(10.0, picture.xDecimals);
        // The tolerance absorbs the rounding of binary fractions, which seldom hit a whole number
        // exactly.
        if (std::abs(scaled - std::round(scaled)) < 1e-9)
            break;
        ++picture.xDecimals;
    }
    // The ranges cover the bands, and the y axis starts at 0 so that
    // differences are not magnified.
    picture.xmin = first.value(0);
    picture.xmax = first.value(first.count() - 1);
    return drawBandChart(chart, picture);
}

// Row k pairs coefficients[k] with plan.ranges[k], so there must not be more coefficients than
// ranges. The image grows with the rows: three of them give a height of 70 + 3 * 44 + 40 = 242.
QImage drawSensitivityChart(const SweepPlan& plan, std::span<const double> coefficients)
{
    constexpr int RowHeight = 44;
    constexpr int Top = 70;
    constexpr int LabelWidth = 190;
    const int rows = static_cast<int>(coefficients.size());
    QImage image(ChartAreaWidth, Top + rows * RowHeight + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 8, image.width(), 24), Qt::AlignCenter,
                     QStringLiteral("Partielle Rangkorrelation mit \"%1\"")
                         .arg(sweepMeasureCaption(plan.measure)));
    font.setBold(false);
    font.setPixelSize(12);
    painter.setFont(font);
    const int left = LabelWidth;
    const int right = image.width() - 70;
    const int middle = (left + right) / 2;
    // Length in pixels of a coefficient of 1; the ticks and the bars both scale with it.
    const int half = (right - left) / 2;
    // The scale: -1, -0,5, 0, 0,5, 1.
    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    // Ticks count in halves of the scale. Multiplying before the division keeps the rounding to
    // less than a pixel: with half = 201, tick 1 lies 100 pixels from the middle.
    for (int tick = -2; tick <= 2; ++tick) {
        const int x = middle + tick * half / 2;
        painter.drawLine(x, Top - 6, x, Top + rows * RowHeight);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x - 30, Top - 28, 60, 18), Qt::AlignCenter,
                         formatNumber(NumberFormat{1, true}, tick / 2.0));
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    }
    for (int k = 0; k < rows; ++k) {
        const int y = Top + k * RowHeight;
        const double c = coefficients[static_cast<std::size_t>(k)];
        painter.setPen(Qt::black);
        painter.drawText(QRect(8, y, LabelWidth - 16, RowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         plan.ranges[static_cast<std::size_t>(k)].name());
        // Must come before the bar is computed: NaN has no length, and as c >= 0 is false for it,
        // it would otherwise be treated as a negative value.
        if (std::isnan(c)) {
            painter.drawText(QRect(middle + 6, y, half, RowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("nicht bestimmbar"));
            continue;
        }
        const int length = static_cast<int>(std::lround(std::abs(c) * half));
        // A negative bar starts left of the middle and ends there: -0.5 with half = 200 covers the
        // 100 pixels before it.
        const QRect bar(c >= 0 ? middle : middle - length, y + 10, length, RowHeight - 20);
        // Blue rises with the input, red falls with it.
        painter.fillRect(bar, c >= 0 ? QColor(0x00, 0x50, 0xC0) : QColor(0xC0, 0x20, 0x20));
        const QString value = formatNumber(NumberFormat{2, true}, c);
        painter.drawText(c >= 0 ? QRect(bar.right() + 6, y, 64, RowHeight)
                                : QRect(bar.left() - 70, y, 64, RowHeight),
                         (c >= 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, value);
    }
    // Drawn last, so that the zero line lies over the grey tick and the ends of the bars.
    painter.setPen(Qt::black);
    painter.drawLine(middle, Top - 6, middle, Top + rows * RowHeight);
    return image;
}

QString weeklyColumnName(WeeklyColumn column)
{
    switch (column) {
    case WeeklyColumn::NewInfections:
        return QStringLiteral("Neuinfektionen");
    case WeeklyColumn::Infected:
        return QStringLiteral("Infizierte");
    case WeeklyColumn::Vaccinated:
        return QStringLiteral("Geimpfte");
    case WeeklyColumn::Unaffected:
        return QStringLiteral("Unbelastet");
    }
    // Only a value outside the enumeration gets here. Without a default label compilers can warn
    // when a new column is not handled above.
    return {};
}

// Regroups the rows of all runs by week, then takes median, minimum and maximum of each week over
// the runs that have it, so late weeks may rest on fewer runs than early ones.
QImage drawWeeklyBand(XYGrafikUnit& chart, std::span<const std::vector<TWeekResult>> runs,
                      WeeklyColumn column, const QString& title)
{
    const auto valueOf = [column](const TWeekResult& row) -> double {
        switch (column) {
        case WeeklyColumn::NewInfections:
            return row.Census.NewInfections;
        case WeeklyColumn::Infected:
            return row.Census.Infected;
        case WeeklyColumn::Vaccinated:
            return row.Census.Vaccinated;
        case WeeklyColumn::Unaffected:
            return row.Census.Unaffected;
        }
        return 0.0;
    };
    // Week by week over the runs that reached it: a run that ended early
    // leaves the weeks after its last.
    std::map<std::int32_t, std::vector<double>> byWeek;
    // The map keeps the weeks sorted, which puts the curve's points in order and makes its first
    // and last keys the ends of the axis. Each entry holds at least one value.
    for (const std::vector<TWeekResult>& rows : runs)
        for (const TWeekResult& row : rows)
            byWeek[row.Week].push_back(valueOf(row));
    BandChart picture;
    picture.ymax = 0.0;
    picture.band = runs.size() > 1;
    picture.series.resize(1);
    BandSeries& line = picture.series.front();
    for (auto& [week, values] : byWeek) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        // Relies on the sort above. An even count takes the mean of the two middle values: 3, 5,
        // 7, 9 gives 6.
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
        line.median.push_back({static_cast<double>(week), median, 0});
        line.minimum.push_back({static_cast<double>(week), values.front(), 0});
        line.maximum.push_back({static_cast<double>(week), values.back(), 0});
        picture.ymax = std::max(picture.ymax, values.back());
    }
    picture.ymax = roundedTop(0.0, picture.ymax);
    line.caption =
        picture.band
            ? QStringLiteral("Median von %1 Läufen, Band von Minimum bis Maximum").arg(runs.size())
            : weeklyColumnName(column);
    picture.title = title;
    picture.xCaption = QStringLiteral("Woche");
    picture.yCaption = QStringLiteral("Personen");
    // Ten divisions of whole weeks: the axis runs to the next multiple of
    // ten weeks past the first.
    const std::int32_t first = byWeek.empty() ? 0 : byWeek.begin()->first;
    // Without any rows, 0 and 1 stand in and the axis runs from 0 to 10.
    const std::int32_t last = byWeek.empty() ? 1 : byWeek.rbegin()->first;
    picture.xmin = first;
    // Adding 9 rounds the integer division up: weeks 1 to 53 span 52, giving 6 tens and an axis
    // from 1 to 61. The maximum with 1 keeps ten weeks even for a single one.
    picture.xmax = first + 10 * std::max(1, (last - first + 9) / 10);
    picture.xDecimals = 0;
    return drawBandChart(chart, picture);
}

std::optional<QString> saveSweepOverview(const SweepPlan& plan,
                                         std::span<const SweepOutcome> outcomes,
                                         const QString& fileName)
{
    // Encoding comes first, so a failure there returns its message before any file is written.
    auto encoded = sweepOverviewPng(plan, outcomes, fileName);
    if (const QString* error = std::get_if<QString>(&encoded))
        return *error;
    return saveFileAtomically(pngFileName(fileName), std::get<QByteArray>(encoded));
}

// Draws with a chart of its own, so no chart on display is touched, and stores the repeat command
// and the order name as text in the PNG.
std::variant<QByteArray, QString> sweepOverviewPng(const SweepPlan& plan,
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
    // The rules are noted only when they differ from the standard, so a picture without this entry
    // was made with the standard rules.
    if (plan.rules != Regeln::Standard)
        texts.append({QStringLiteral("Regeln"), regelnName(plan.rules)});
    return pngWithColorKey(image, XYGrafikUnit::BackgroundColor, pngFileName(fileName), texts);
}

} // namespace vadaru

#include "HeadlessMode.h"

#include "GridExport.h"
#include "Population.h"
#include "ResultsTable.h"
#include "SaveFile.h"
#include "SimulationChart.h"
#include "SimulationRun.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace vadaru {

namespace {

void writeOut(const QString& text, std::FILE* stream)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// Prints the table as tab-separated lines in a locale-independent form and
// the status texts, in the user's locale, on stderr.
class PrintingSink : public TSimulationSink {
public:
    explicit PrintingSink(bool quiet) : m_quiet(quiet) {}

    void ShowStatus(const QString& text) override
    {
        if (!m_quiet) {
            writeOut(text + u'\n', stderr);
            std::fflush(stderr);
        }
    }
    void BeginTable(const QStringList& headers) override
    {
        writeOut(headers.join(u'\t') + u'\n', stdout);
    }
    void AddRow(const TWeekResult& row) override
    {
        const TCensus& c = row.Census;
        writeOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                     .arg(row.Week)
                     .arg(c.NewInfections)
                     .arg(c.Infected)
                     .arg(c.Vaccinated)
                     .arg(c.Unaffected)
                     .arg(QString::number(row.Incidence, 'f', 2)),
                 stdout);
    }
    void WeekDone() override { std::fflush(stdout); }
    void EndTable(std::int32_t) override {}
    void ShowCurves(const TRunCurves& curves) override { m_curves = curves; }

    const TRunCurves& curves() const { return m_curves; }

private:
    bool m_quiet;
    TRunCurves m_curves;
};

template <typename Int>
std::optional<Int> parseWhole(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        return std::nullopt;
    return static_cast<Int>(v);
}

std::optional<double> parseReal(QString text)
{
    // Both "3.5" and "3,5" are accepted, whatever the locale.
    text = text.trimmed().replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

int fail(const QString& message)
{
    writeOut(QStringLiteral("vadaru: %1\n").arg(message), stderr);
    return 2;
}

} // namespace

QString headlessHelpText()
{
    return QStringLiteral(
        "Aufruf: vadaru [--headless [Optionen]]\n"
        "\n"
        "Ohne Optionen öffnet sich das Hauptfenster. Mit --headless läuft eine Simulation\n"
        "ohne Fenster: die Tabelle auf die Standardausgabe (Tabulatoren, Inzidenz mit\n"
        "Dezimalpunkt), die Statuszeilen auf die Standardfehlerausgabe.\n"
        "\n"
        "  --infizierte N          Infizierte zu Beginn (2414000)\n"
        "  --neu-infizierte N      davon neu infiziert (12000)\n"
        "  --impfungen N           Impfungen pro Woche zu Beginn (600000)\n"
        "  --steigt-auf N          Impfungen pro Woche am Ende (10000000)\n"
        "  --reproduktionsrate R   Reproduktionsrate, 3.5 oder 3,5 (3,5)\n"
        "  --wochen N              Simulationsdauer in Wochen (30)\n"
        "  --seed S                Startwert des Zufallsgenerators (sonst die Uhrzeit)\n"
        "  --quiet                 keine Statuszeilen\n"
        "  --csv DATEI             die Tabelle als CSV-Datei speichern (UTF-8)\n"
        "  --html DATEI            die Tabelle als HTML-Datei speichern (UTF-8)\n"
        "  --png DATEI             das Diagramm als PNG speichern (Endung wird .png,\n"
        "                          Weiß ist transparent)\n"
        "  --help                  diese Hilfe\n"
        "  --version               Programmversion\n"
        "\n"
        "Rückgabewert: 0 bei Erfolg, 2 bei ungültiger Eingabe oder wenn eine Datei nicht\n"
        "geschrieben werden kann.\n");
}

int runHeadless(const QStringList& arguments)
{
    TSimulationInputs inputs;
    bool quiet = false;
    std::optional<std::uint64_t> seed;
    std::optional<QString> csvFile;
    std::optional<QString> htmlFile;
    std::optional<QString> pngFile;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == u"--headless")
            continue;
        if (arg == u"--quiet") {
            quiet = true;
            continue;
        }
        if (arg == u"--csv" || arg == u"--html") {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("Bei %1 fehlt der Wert.").arg(arg));
            (arg == u"--csv" ? csvFile : htmlFile) = arguments[++i];
            continue;
        }
        if (arg == u"--help") {
            writeOut(headlessHelpText(), stdout);
            return 0;
        }
        if (arg == u"--version") {
            writeOut(QStringLiteral("vadaru %1\n").arg(QCoreApplication::applicationVersion()),
                     stdout);
            return 0;
        }
        static const QStringList valued = {QStringLiteral("--infizierte"),
                                           QStringLiteral("--neu-infizierte"),
                                           QStringLiteral("--impfungen"),
                                           QStringLiteral("--steigt-auf"),
                                           QStringLiteral("--reproduktionsrate"),
                                           QStringLiteral("--wochen"),
                                           QStringLiteral("--seed"),
                                           QStringLiteral("--png")};
        if (!valued.contains(arg))
            return fail(QStringLiteral("Unbekannte Option \"%1\" (siehe --help).").arg(arg));
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("Bei %1 fehlt der Wert.").arg(arg));
        const QString value = arguments[++i];
        const QString bad = QStringLiteral("Ungültiger Wert für %1: \"%2\"").arg(arg, value);

        if (arg == u"--reproduktionsrate") {
            const auto v = parseReal(value);
            if (!v)
                return fail(bad);
            inputs.Infektionsrate = *v;
        } else if (arg == u"--steigt-auf") {
            const auto v = parseWhole<std::int64_t>(value);
            if (!v)
                return fail(bad);
            inputs.steigerung = *v;
        } else if (arg == u"--png") {
            pngFile = value;
        } else if (arg == u"--seed") {
            bool ok = false;
            const qulonglong v = value.trimmed().toULongLong(&ok);
            if (!ok)
                return fail(bad);
            seed = v;
        } else {
            const auto v = parseWhole<std::int32_t>(value);
            if (!v)
                return fail(bad);
            if (arg == u"--infizierte")
                inputs.infizierteStart = *v;
            else if (arg == u"--neu-infizierte")
                inputs.Neuinfizierte = *v;
            else if (arg == u"--impfungen")
                inputs.Impfen = *v;
            else
                inputs.Wochen = *v;
        }
    }

    // Output names are checked now: a long run never ends in a refusal.
    for (const auto& [option, name] : {std::pair{"--csv", csvFile}, std::pair{"--html", htmlFile},
                                       std::pair{"--png", pngFile}}) {
        if (!name)
            continue;
        const QString target = option == std::string_view("--png") ? pngFileName(*name) : *name;
        if (auto refusal = checkOutputTarget(target.isEmpty() ? *name : target))
            return fail(QStringLiteral("%1: %2").arg(QLatin1String(option), *refusal));
    }

    Random random(seed.value_or(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())));
    Population population(random);
    PrintingSink sink(quiet);
    // The table as the table window holds it after the run, for the exports.
    ResultsGridModel tableModel;
    ResultsTable table(tableModel);
    ResultsTableSink tableSink(sink, table);
    if (auto error = RunSimulation(inputs, tableSink, population)) {
        std::fflush(stdout);
        return fail(*error);
    }
    std::fflush(stdout);
    if (csvFile) {
        if (auto error = saveToCSV(tableModel, *csvFile))
            return fail(*error);
    }
    if (htmlFile) {
        if (auto error = saveToHTML(tableModel, *htmlFile))
            return fail(*error);
    }
    if (pngFile) {
        // Text on the chart needs the GUI application main makes for --headless.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return fail(QStringLiteral("--png geht nur zusammen mit --headless."));
        XYGrafikUnit chart;
        drawSimulationChart(chart, sink.curves(), ChartAreaWidth, ChartAreaHeight);
        if (auto error = chart.SaveGraphAsPng(*pngFile))
            return fail(*error);
    }
    return 0;
}

} // namespace vadaru

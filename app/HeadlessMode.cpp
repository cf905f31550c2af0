#include "HeadlessMode.h"

#include "GridExport.h"
#include "HeadlessOptions.h"
#include "MapImage.h"
#include "MapRecorder.h"
#include "Population.h"
#include "QtWorkerThread.h"
#include "ResultsTable.h"
#include "SaveFile.h"
#include "SimulationChart.h"
#include "SimulationRun.h"
#include "Sweep.h"
#include "SweepRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <variant>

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

int fail(const QString& message)
{
    writeOut(QStringLiteral("vadaru: %1\n").arg(message), stderr);
    std::fflush(stderr);
    return 2;
}

bool standardOutputWasClosed = false;

int lostStdout()
{
    fail(QStringLiteral("Die Ausgabe konnte nicht vollständig auf die Standardausgabe geschrieben "
                        "werden (geschlossen, Datenträger voll oder Größenbeschränkung)."));
    return LostOutputExitCode;
}

// A table that did not reach stdout is lost output, never a success: every
// write there is checked through the stream's error flag and the final flush.
int finishStdout(int exitCode)
{
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout))
        return exitCode != 0 ? exitCode : lostStdout();
    return exitCode;
}

// The folder for --karten, created when it is missing.
std::optional<QString> prepareMapFolder(const QString& folder)
{
    const QString quoted = QStringLiteral("\u201E%1\u201C").arg(QDir::toNativeSeparators(folder));
    if (folder.isEmpty())
        return QStringLiteral("--karten: Es ist kein Ordnername angegeben.");
    if (folder.startsWith(u'-'))
        return QStringLiteral("--karten: %1 sieht aus wie eine Option, nicht wie ein Ordnername.")
            .arg(quoted);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("--karten: %1 ist kein Ordner.").arg(quoted);
    if (!QDir().mkpath(folder))
        return QStringLiteral("--karten: Der Ordner %1 kann nicht angelegt werden.").arg(quoted);
    return std::nullopt;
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
               "  --karte DATEI           die Karte der Bevölkerung in der letzten Woche als\n"
               "                          PNG speichern (ein Pixel je 16 × 16 Personen)\n"
               "  --karten ORDNER         die Karte jeder Woche als PNG in den Ordner speichern\n"
               "                          (woche-01.png, woche-02.png, ...; er wird angelegt)\n"
               "  --help                  diese Hilfe\n"
               "  --version               Programmversion\n"
               "\n"
               "Rückgabewert: 0 bei Erfolg, 2 bei ungültiger Eingabe oder wenn eine Datei nicht\n"
               "geschrieben werden kann, 3 wenn die Ausgabe auf der Standardausgabe verloren ging\n"
               "(geschlossen, Datenträger voll).\n") +
           sweepHelpText();
}

int runHeadless(const QStringList& arguments)
{
    if (isSweepCommand(arguments) && !arguments.contains(u"--help") &&
        !arguments.contains(u"--version"))
        return runSweepCommand(arguments, standardOutputWasClosed);
    const auto parsed = parseHeadlessOptions(arguments);
    if (const QString* message = std::get_if<QString>(&parsed))
        return fail(*message);
    const HeadlessOptions& options = std::get<HeadlessOptions>(parsed);
    if (options.action != HeadlessOptions::Action::Run) {
        writeOut(options.action == HeadlessOptions::Action::Help
                     ? headlessHelpText()
                     : QStringLiteral("vadaru %1\n").arg(QCoreApplication::applicationVersion()),
                 stdout);
        return finishStdout(0);
    }
    if (standardOutputWasClosed)
        return lostStdout();

    // Output names are checked now: a long run never ends in a refusal.
    for (const auto& [option, name] :
         {std::pair{"--csv", options.csvFile}, std::pair{"--html", options.htmlFile},
          std::pair{"--png", options.pngFile}, std::pair{"--karte", options.mapFile}}) {
        if (!name)
            continue;
        const QString target = option == std::string_view("--png") ? pngFileName(*name) : *name;
        if (auto refusal = checkOutputTarget(target.isEmpty() ? *name : target))
            return fail(QStringLiteral("%1: %2").arg(QLatin1String(option), *refusal));
    }

    if (options.mapFolder) {
        if (auto error = prepareMapFolder(*options.mapFolder))
            return fail(*error);
    }
    const bool drawsMaps = options.mapFile || options.mapFolder;
    if (drawsMaps && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return fail(QStringLiteral("--karte und --karten gehen nur zusammen mit --headless."));

    // Drawing the chart or the map needs the worker Qt's image code waits for.
    if ((options.pngFile || drawsMaps) && !reserveQtWorkerThread())
        return fail(noThreadMessage());

    Random random(options.seed.value_or(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())));
    std::optional<Population> population(std::in_place, random);
    PrintingSink sink(options.quiet);
    // The table as the table window holds it after the run, for the exports.
    ResultsGridModel tableModel;
    ResultsTable table(tableModel);
    ResultsTableSink tableSink(sink, table);
    // The map is counted only when it is asked for; it keeps its own copy.
    PopulationMap map;
    std::optional<MapRecorder> mapRecorder;
    if (drawsMaps)
        mapRecorder.emplace(tableSink, *population, map);
    TSimulationSink& runSink =
        mapRecorder ? static_cast<TSimulationSink&>(*mapRecorder) : tableSink;
    if (auto error = RunSimulation(options.inputs, runSink, *population))
        return finishStdout(fail(*error));
    // The grid's memory goes back before the exports and the chart are made.
    mapRecorder.reset();
    population.reset();
    if (options.csvFile) {
        if (auto error = saveToCSV(tableModel, *options.csvFile))
            return finishStdout(fail(*error));
    }
    if (options.htmlFile) {
        if (auto error = saveToHTML(tableModel, *options.htmlFile))
            return finishStdout(fail(*error));
    }
    if (options.pngFile) {
        // Text on the chart needs the GUI application main makes for --headless.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return fail(QStringLiteral("--png geht nur zusammen mit --headless."));
        XYGrafikUnit chart;
        drawSimulationChart(chart, sink.curves(), ChartAreaWidth, ChartAreaHeight);
        if (auto error = chart.SaveGraphAsPng(*options.pngFile))
            return finishStdout(fail(*error));
    }
    const int lastWeek = map.weekCount() - 1;
    if (options.mapFile) {
        if (lastWeek < 0)
            return finishStdout(
                fail(QStringLiteral("Keine Woche simuliert: --karte hat keine Karte.")));
        if (auto error = saveMapPicture(map, lastWeek, *options.mapFile))
            return finishStdout(fail(*error));
    }
    if (options.mapFolder) {
        const QDir folder(*options.mapFolder);
        for (int week = 0; week <= lastWeek; ++week) {
            if (auto error = saveMapPicture(map, week, folder.filePath(mapFileName(map, week))))
                return finishStdout(fail(*error));
        }
    }
    return finishStdout(0);
}

void guardStandardStreams()
{
    // A closed descriptor 0, 1 or 2 would be handed to the next file opened,
    // and the table would be written into an export. /dev/null takes its
    // place; a closed stdout is still reported as lost output.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            standardOutputWasClosed = true;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace vadaru

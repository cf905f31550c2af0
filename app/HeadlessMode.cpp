#include "app/HeadlessMode.h"

#include "common/BuildInfo.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "common/ErrorText.h"
#include "app/FitCommand.h"
#include "table/GridExport.h"
#include "map/MapImage.h"
#include "map/MapRecorder.h"
#include "simulation/Population.h"
#include "common/QtWorkerThread.h"
#include "table/ResultsTable.h"
#include "simulation/RunIdentity.h"
#include "common/SameFile.h"
#include "common/SaveFile.h"
#include "chart/SimulationChart.h"
#include "simulation/SimulationRun.h"
#include "app/SweepCommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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
    PrintingSink(bool quiet, std::optional<std::int32_t> stopAfterWeeks)
        : m_quiet(quiet), m_stopAfterWeeks(stopAfterWeeks)
    {}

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
        writeOut(headlessTableLine(row), stdout);
        m_rows.push_back(row);
        // Stopped after the week as the window's "Abbrechen" stops a run.
        if (m_stopAfterWeeks && std::ssize(m_rows) >= *m_stopAfterWeeks)
            m_stop = true;
    }
    void WeekDone() override { std::fflush(stdout); }
    void EndTable(std::int32_t) override {}
    void ShowCurves(const TRunCurves& curves) override { m_curves = curves; }
    // A table that no longer reaches stdout is lost: the run ends there.
    bool StopRequested() const override
    {
        return m_stop || SweepInterrupt::stopped().load() || std::fflush(stdout) != 0 ||
               std::ferror(stdout);
    }

    void requestStop() { m_stop = true; }
    const TRunCurves& curves() const { return m_curves; }
    const std::vector<TWeekResult>& rows() const { return m_rows; }

private:
    bool m_quiet;
    std::optional<std::int32_t> m_stopAfterWeeks;
    bool m_stop = false;
    TRunCurves m_curves;
    std::vector<TWeekResult> m_rows;
};

int lostStdout()
{
    return fail(QStringLiteral("Die Ausgabe konnte nicht vollständig auf die Standardausgabe "
                               "geschrieben werden (geschlossen, Datenträger voll oder "
                               "Größenbeschränkung)."),
                ExitLostOutput);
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

QString quotedPath(const QString& path)
{
    return QStringLiteral("\u201E%1\u201C").arg(QDir::toNativeSeparators(path));
}

// Whether a run of `weeks` weeks writes a picture of this name into its
// --karten folder.
bool isMapFileName(const QString& name, int weeks)
{
    const QString first = mapFileName(0, weeks);
    if (name.size() != first.size() || !name.startsWith(u"woche-") || !name.endsWith(u".png"))
        return false;
    bool ok = false;
    const int week = QStringView(name).mid(6, first.size() - 10).toInt(&ok);
    return ok && week >= 1 && week <= weeks && mapFileName(week - 1, weeks) == name;
}

// Checks the folder for --karten and every name in it that a run of up to
// `weeks` weeks may write, before the run: a picture that cannot be written
// is found now, not after the weeks before it.
std::optional<QString> checkMapFolder(const QString& folder, int weeks)
{
    if (folder.isEmpty())
        return QStringLiteral("Es ist kein Ordnername angegeben.");
    if (folder.startsWith(u'-'))
        return QStringLiteral("%1 sieht aus wie eine Option, nicht wie ein Ordnername.")
            .arg(quotedPath(folder));
    const QFileInfo info(folder);
    if (!info.exists()) {
        // Made before the run; its nearest existing folder must take it.
        QString parent = QFileInfo(info.absoluteFilePath()).path();
        while (!QFileInfo::exists(parent) && QFileInfo(parent).path() != parent)
            parent = QFileInfo(parent).path();
        // Made with the run's first picture: what would stop it is found now.
        if (!QFileInfo(parent).isDir())
            return QStringLiteral("Der Ordner %1 kann nicht angelegt werden, denn %2 ist kein "
                                  "Ordner.")
                .arg(quotedPath(folder), quotedPath(parent));
        if (::faccessat(AT_FDCWD, QFile::encodeName(parent).constData(), W_OK | X_OK, AT_EACCESS) !=
            0) {
            const QString reason = errnoReason(errno);
            return withReason(QStringLiteral("Der Ordner %1 kann nicht angelegt werden, denn in "
                                             "%2 darf nicht geschrieben werden")
                                  .arg(quotedPath(folder), quotedPath(parent)),
                              reason);
        }
        return std::nullopt; // anything else shows when it is made
    }
    if (!info.isDir())
        return QStringLiteral("%1 ist kein Ordner.").arg(quotedPath(folder));
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) !=
        0) {
        const QString reason = errnoReason(errno);
        return withReason(QStringLiteral("In den Ordner %1 darf nicht geschrieben werden")
                              .arg(quotedPath(folder)),
                          reason);
    }
    // Only names already there can be in the way; the folder takes new ones.
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!isMapFileName(name, weeks))
            continue;
        if (auto refusal = checkOutputTarget(dir.filePath(name)))
            return refusal;
    }
    return std::nullopt;
}

// Map pictures of another run in the --karten folder that this run's names
// would not replace (a longer run's later weeks, or names of another width):
// they would stand beside this run's as if they were its own.
std::optional<QString> olderMapPictures(const QString& folder, int weeks)
{
    static const QRegularExpression mapName(QStringLiteral("^woche-\\d+\\.png$"));
    QStringList older;
    for (const QString& name : QDir(folder).entryList(
             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (mapName.match(name).hasMatch() && !isMapFileName(name, weeks))
            older << name;
    }
    if (older.isEmpty())
        return std::nullopt;
    return QStringLiteral("Im Ordner %1 liegen Karten eines anderen Laufs (%2), die dieser Lauf "
                          "nicht ersetzt; sie stünden neben seinen. Bitte einen leeren Ordner "
                          "angeben oder die alten Karten entfernen.")
        .arg(quotedPath(folder),
             older.size() == 1 ? older.front()
                               : QStringLiteral("%1 bis %2").arg(older.front(), older.back()));
}

// The folder for --karten as the run made it: what did not exist before is
// taken away again when the run ends without a picture in it.
class MapFolder {
public:
    // Makes the folder; the German message when it cannot be made.
    std::optional<QString> make(const QString& folder)
    {
        QString missing = QFileInfo(folder).absoluteFilePath();
        while (!QFileInfo::exists(missing)) {
            m_made.push_back(missing);
            missing = QFileInfo(missing).path();
        }
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
        if (error) {
            m_made.clear();
            return withReason(
                QStringLiteral("Der Ordner %1 kann nicht angelegt werden").arg(quotedPath(folder)),
                errnoReason(error.value()));
        }
        return std::nullopt;
    }
    // Removes the folders made, deepest first, as far as they are empty.
    void removeIfEmpty()
    {
        for (const QString& made : m_made)
            if (!QDir().rmdir(made))
                break;
        m_made.clear();
    }
    void keep() { m_made.clear(); }

private:
    std::vector<QString> m_made;
};

// Writes each week's map picture into the --karten folder as the week ends
// and keeps no more of the map than the last week: the memory is that of one
// week whatever the run's length. A picture that cannot be written stops the
// run; the message says which weeks were written.
class MapPictureWriter {
public:
    MapPictureWriter(PopulationMap& map, MapFolder& madeFolder, std::optional<QString> folder,
                     int weeks, TPngTexts texts)
        : m_map(map), m_madeFolder(madeFolder), m_folder(std::move(folder)), m_weeks(weeks),
          m_texts(std::move(texts))
    {}

    // After the recorder counted a week (and once more for the last week's
    // persons); false when the run must stop.
    bool weekRecorded()
    {
        const int week = m_map.weekCount() - 1;
        if (week == m_drawn || m_error)
            return !m_error;
        m_drawn = week;
        m_map.forgetEarlierWeeks();
        if (!m_folder)
            return true;
        // The folder is made with its first picture: a run that ends before
        // (stopped, interrupted) leaves no empty folder behind.
        if (week == 0) {
            if (auto error = m_madeFolder.make(*m_folder)) {
                m_error = QStringLiteral("--karten: %1").arg(*error);
                return false;
            }
        }
        const QString name = mapFileName(week, m_weeks);
        if (auto error = saveMapPicture(m_map, week, QDir(*m_folder).filePath(name),
                                        mapWeekTitle(week), m_texts)) {
            m_error =
                written() == 0
                    ? QStringLiteral("--karten: %1 Es wurde keine Karte geschrieben.").arg(*error)
                : written() == 1
                    ? QStringLiteral("--karten: %1 Geschrieben ist nur %2; die Simulation "
                                     "hielt nach Woche %3 an.")
                          .arg(*error, mapFileName(0, m_weeks))
                          .arg(week + 1)
                    : QStringLiteral("--karten: %1 Geschrieben sind %2 bis %3; die "
                                     "Simulation hielt nach Woche %4 an.")
                          .arg(*error, mapFileName(0, m_weeks), mapFileName(written() - 1, m_weeks))
                          .arg(week + 1);
            return false;
        }
        ++m_written;
        return true;
    }

    int written() const { return m_written; }
    const std::optional<QString>& error() const { return m_error; }

private:
    PopulationMap& m_map;
    MapFolder& m_madeFolder;
    std::optional<QString> m_folder;
    int m_weeks;
    TPngTexts m_texts;
    int m_drawn = -1;
    int m_written = 0;
    std::optional<QString> m_error;
};

// Every file a single run may write, under the names it will write them.
std::vector<NamedOutput> singleRunOutputs(const CommandLine& options)
{
    std::vector<NamedOutput> outputs;
    for (const auto& [option, name] :
         {std::pair{"--csv", options.csvFile}, std::pair{"--html", options.htmlFile},
          std::pair{"--png", options.pngFile}, std::pair{"--karte", options.mapFile}}) {
        if (name)
            outputs.push_back({QLatin1String(option),
                               option == std::string_view("--png") ? pngFileName(*name) : *name});
    }
    return outputs;
}

} // namespace

QString headlessTableLine(const TWeekResult& row)
{
    const TCensus& c = row.Census;
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
        .arg(row.Week)
        .arg(c.NewInfections)
        .arg(c.Infected)
        .arg(c.Vaccinated)
        .arg(c.Unaffected)
        .arg(QString::number(row.Incidence, 'f', 2));
}

int runHeadless(const QStringList& arguments)
{
    const bool info = arguments.contains(u"--help") || arguments.contains(u"--version");
    if (headlessMode(arguments) == Mode::Fit && !info)
        return runFitCommand(arguments, standardOutputWasClosed());
    if (headlessMode(arguments) == Mode::Sweep && !info)
        return runSweepCommand(arguments, standardOutputWasClosed());
    const auto parsed = parseHeadlessOptions(arguments);
    if (const QString* message = std::get_if<QString>(&parsed))
        return fail(*message);
    CommandLine options = std::get<CommandLine>(parsed);
    if (options.action != CommandLine::Action::Run) {
        writeOut(options.action == CommandLine::Action::Help
                     ? headlessHelpText()
                     : versionLine(QStringLiteral("vadaru")) + u'\n',
                 stdout);
        return finishStdout(ExitSuccess);
    }
    if (standardOutputWasClosed())
        return lostStdout();
    if (auto error = readRepeatPicture(options))
        return fail(*error);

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

    const std::vector<NamedOutput> outputs = singleRunOutputs(options);
    if (auto error = sameFileMessage(outputs))
        return fail(*error);
    if (auto error = overReadFileMessage(outputs, options.readFiles))
        return fail(*error);

    const bool drawsMaps = options.mapFile || options.mapFolder;
    if (drawsMaps && options.inputs.Wochen == 0)
        return fail(QStringLiteral("%1: Mit --wochen 0 wird keine Woche simuliert; es gäbe "
                                   "keine Karte.")
                        .arg(options.mapFile ? u"--karte" : u"--karten"));
    if (options.mapFolder) {
        if (auto error = checkMapFolder(*options.mapFolder, options.inputs.Wochen))
            return fail(QStringLiteral("--karten: %1").arg(*error));
        if (auto error = olderMapPictures(*options.mapFolder, options.inputs.Wochen))
            return fail(QStringLiteral("--karten: %1").arg(*error));
        const int weeks = options.inputs.Wochen;
        if (auto error = intoFolderMessage(
                outputs, {QStringLiteral("--karten"), *options.mapFolder},
                [weeks](const QString& name) { return isMapFileName(name, weeks); }))
            return fail(*error);
    }
    if (drawsMaps && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return fail(QStringLiteral("--karte und --karten gehen nur zusammen mit --headless."));

    // Drawing the chart or the map needs the worker Qt's image code waits for.
    if ((options.pngFile || drawsMaps) && !reserveQtWorkerThread())
        return fail(noThreadMessage(
            options.pngFile && drawsMaps ? QStringLiteral("weder das Diagramm noch die Karte "
                                                          "können gezeichnet werden")
            : options.pngFile            ? QStringLiteral("das Diagramm kann nicht gezeichnet "
                                                                     "werden")
                                         : QStringLiteral("die Karte kann nicht gezeichnet "
                                                                     "werden")));

    MapFolder madeFolder;
    // Ctrl-C or SIGTERM ends the run after the week in progress: a map
    // picture being drawn is finished, no half-written file or empty new
    // folder stays, and no other file is written. A second Ctrl-C ends the
    // program at once.
    const SweepInterrupt interrupt({SIGINT, SIGTERM});

    Random random(options.seed.value_or(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())));
    if (options.kennung)
        random.setState(*options.kennung);
    std::optional<Population> population(std::in_place, random, options.gridSize);
    population->setImpfreihenfolge(options.order);
    population->setRegeln(options.rules);
    const TRunIdentity identity{options.inputs, options.order, options.rules, random.state(),
                                QDateTime::currentDateTime()};
    const TPngTexts pictureTexts = runPngTexts(identity);
    PrintingSink sink(options.quiet, options.stopAfterWeeks);
    // The table as the table window holds it after the run, for the exports.
    ResultsGridModel tableModel;
    ResultsTable table(tableModel);
    ResultsTableSink tableSink(sink, table);
    // The map is counted only when it is asked for; it keeps its own copy.
    PopulationMap map;
    // While it exists, the recorder keeps the population's census per block.
    std::optional<MapRecorder> mapRecorder;
    MapPictureWriter pictures(map, madeFolder, options.mapFolder, options.inputs.Wochen,
                              pictureTexts);
    if (drawsMaps) {
        // A single picture needs only the last week.
        mapRecorder.emplace(tableSink, *population, map,
                            options.mapFolder ? MapRecorder::Weeks::Every
                                              : MapRecorder::Weeks::LastOnly);
        mapRecorder->setWeekRecorded([&] {
            if (!pictures.weekRecorded())
                sink.requestStop();
        });
    }
    TSimulationSink& runSink =
        mapRecorder ? static_cast<TSimulationSink&>(*mapRecorder) : tableSink;
    const auto failed = [&](const QString& message) {
        if (pictures.written() == 0)
            madeFolder.removeIfEmpty();
        return finishStdout(fail(message));
    };
    // Inputs that came from a picture are refused as the picture's.
    if (options.repeatFile) {
        if (auto error = checkInputs(options.inputs, *population))
            return failed(QStringLiteral("--wiederhole: %1").arg(*error));
    }
    if (auto error = RunSimulation(options.inputs, runSink, *population))
        return failed(*error);
    if (mapRecorder && mapRecorder->error())
        return failed(*mapRecorder->error());
    if (auto error = pictures.error())
        return failed(*error);
    // A table lost on stdout stopped the run: nothing else is written then.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (pictures.written() == 0)
            madeFolder.removeIfEmpty();
        return lostStdout();
    }
    if (SweepInterrupt::stopped().load()) {
        if (pictures.written() == 0)
            madeFolder.removeIfEmpty();
        const int weeks = static_cast<int>(sink.rows().size());
        return finishStdout(
            fail((weeks == 0 ? QStringLiteral("Abgebrochen vor der ersten Woche")
                             : QStringLiteral("Abgebrochen nach Woche %1").arg(weeks)) +
                     (pictures.written() == 0
                          ? QStringLiteral("; Dateien wurden nicht geschrieben.")
                          : QStringLiteral("; geschrieben sind nur die Karten bis %1.")
                                .arg(mapFileName(pictures.written() - 1, options.inputs.Wochen))),
                 ExitInterrupted));
    }
    madeFolder.keep();
    if (!options.quiet)
        writeOut(QStringLiteral("Wiederholen: %1\n")
                     .arg(repeatCommand(identity, options.stopAfterWeeks)),
                 stderr);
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
        drawSimulationChart(chart, sink.curves(), ChartAreaWidth, ChartAreaHeight, nullptr, false,
                            measureBands(options.inputs.Massnahmen, sink.rows()));
        if (auto error = chart.SaveGraphAsPng(*options.pngFile, pictureTexts))
            return finishStdout(fail(*error));
    }
    if (options.mapFile) {
        if (auto error =
                saveMapPicture(map, map.weekCount() - 1, *options.mapFile, {}, pictureTexts))
            return finishStdout(fail(*error));
    }
    return finishStdout(ExitSuccess);
}

} // namespace vadaru

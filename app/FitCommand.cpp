/*
 * Runs a parameter fit from the command line, from the arguments to the exit code. The options are
 * parsed, the observed series is loaded and the plan is checked before any computing starts. The
 * fit then runs with Ctrl-C caught and optional progress on stderr. Its answer and best table go
 * to stdout first, and the requested files follow. Each failure ends the command at once through
 * fail().
 */
#include "app/FitCommand.h"

#include "app/CommandLine.h"
#include "app/Console.h"
#include "fit/FitChart.h"
#include "table/GridExport.h"
#include "app/HeadlessMode.h"
#include "common/QtWorkerThread.h"
#include "table/ResultsTable.h"
#include "app/SweepCommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace vadaru {

namespace {

bool writeOut(const QString& text)
{
    // The count is compared in UTF-8 bytes, not characters, because an umlaut takes two bytes.
    // Success here may still mean buffered, so the caller has to flush as well.
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
           static_cast<std::size_t>(bytes.size());
}

} // namespace

std::variant<FitPlan, QString> parseFitOptions(const QStringList& arguments)
{
    auto parsed = parseCommandLine(arguments, Mode::Fit);
    if (auto* message = std::get_if<QString>(&parsed))
        return *message;
    FitPlan plan = std::get<CommandLine>(std::move(parsed)).fit;
    auto series = readObservedSeries(plan.dataFile);
    if (auto* message = std::get_if<QString>(&series))
        return QStringLiteral("--anpassen: %1").arg(*message);
    // The series has to be in the plan before checkFitPlan sees it. Of the check's result only an
    // error message matters here.
    plan.series = std::get<ObservedSeries>(std::move(series));
    auto weeks = checkFitPlan(plan);
    if (auto* message = std::get_if<QString>(&weeks))
        return *message;
    return plan;
}

int runFitCommand(const QStringList& arguments, bool stdoutLost)
{
    auto parsed = parseFitOptions(arguments);
    if (auto* message = std::get_if<QString>(&parsed))
        return fail(*message);
    FitPlan plan = std::get<FitPlan>(std::move(parsed));
    // Tested after parsing, so a bad option is reported as ExitBadInput even when stdout is
    // closed, but before the fit spends any time.
    if (stdoutLost)
        return fail(QStringLiteral("Die Standardausgabe ist geschlossen; die Anpassung liefe ins "
                                   "Leere."),
                    ExitLostOutput);
    // Checked before the fit, so that a missing thread for the picture is reported now and not
    // after all the trials.
    if (plan.pngFile && !reserveQtWorkerThread())
        return fail(noThreadMessage(QStringLiteral("das Bild kann nicht gezeichnet werden")));
    settleSeed(plan.seed, plan.seedGiven, plan.quiet);

    // Held in an optional so that it can be ended by reset() right after the fit, before the
    // results are written.
    std::optional<SweepInterrupt> interrupt(std::in_place, std::initializer_list<int>{SIGINT});
    // Progress rewrites one line with control characters, so it is shown only when stderr is a
    // terminal, not when it is redirected to a file.
    const bool showProgress = !plan.quiet && ::isatty(STDERR_FILENO) == 1;
    std::function<void(const FitProgress&)> progress;
    if (showProgress) {
        writeToStderr(u'\r' + fitProgressLine({0, plan.maxTrials, 0.0, {}}));
        progress = [](const FitProgress& p) {
            // The carriage return goes back to the start of the line, and the escape sequence
            // erases what a longer previous line would leave behind.
            writeToStderr(u'\r' + fitProgressLine(p) + QStringLiteral("\x1b[K"));
        };
    }
    auto fitted = runFit(plan, interrupt->stopped(), progress);
    if (showProgress)
        writeToStderr(QStringLiteral("\n"));
    // Read before reset(), which destroys the object the flag is reached through.
    const bool interrupted = interrupt->stopped().load();
    interrupt.reset();
    if (auto* message = std::get_if<QString>(&fitted))
        return fail(*message);
    const FitResult& result = std::get<FitResult>(fitted);
    if (result.trials.empty())
        return fail(QStringLiteral("Abgebrochen vor dem ersten Versuch; es gibt kein Ergebnis."),
                    ExitInterrupted);

    // The answer, then the best run's table as a single run prints it.
    bool written = writeOut(fitAnswerText(plan, result) + u'\n');
    // Once a write fails, the && skips every later one, so no rows follow a gap.
    written = written && writeOut(tableHeaders().join(u'\t') + u'\n');
    for (const TWeekResult& row : result.bestTable)
        written = written && writeOut(headlessTableLine(row));
    // The flush forces buffered bytes out; an error such as a full disk may show up only here.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(QStringLiteral("Die Ausgabe konnte nicht vollständig auf die "
                                   "Standardausgabe geschrieben werden."),
                    ExitLostOutput);

    // The files are written in turn after stdout has succeeded. A failure returns at once: if the
    // CSV fails, the trials file is already there and the picture is not attempted.
    if (plan.trialsFile) {
        if (auto error = saveUtf8WithBom(*plan.trialsFile, fitTrialsCsv(plan, result)))
            return fail(*error);
    }
    if (plan.csvFile) {
        ResultsGridModel model;
        ResultsTable table(model);
        table.beginRun(tableHeaders());
        for (const TWeekResult& row : result.bestTable)
            table.addWeek(row);
        table.markPeakWeek(result.bestPeakWeek);
        if (auto error = saveToCSV(model, *plan.csvFile))
            return fail(*error);
    }
    if (plan.pngFile) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return fail(QStringLiteral("--png geht nur zusammen mit --headless."));
        if (auto error = saveFitChart(plan, result, *plan.pngFile))
            return fail(*error);
    }
    if (result.stopped && !plan.quiet)
        writeToStderr(result.timedOut
                          ? QStringLiteral("Zeitlimit erreicht nach %1 Versuchen; oben steht "
                                           "der beste.\n")
                                .arg(result.trials.size())
                          : QStringLiteral("Abgebrochen nach %1 von höchstens %2 Versuchen; oben "
                                           "steht der beste bis dahin.\n")
                                .arg(result.trials.size())
                                .arg(plan.maxTrials));
    // The exit code depends on the Ctrl-C flag, not on result.stopped: a fit ended by its time
    // limit with that flag unset returns 0, an interrupted one 130.
    return interrupted ? ExitInterrupted : ExitSuccess;
}

} // namespace vadaru

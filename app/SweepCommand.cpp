/*
 * Runs a parameter sweep from the command line and turns its outcome into an exit code. The
 * options become a checked plan, the plan gets its seed, and the runner then feeds finished runs
 * to a SweepOutput while a signal flag can end the dealing early. The order at the end matters:
 * signal handling is given back first, then errors, an incomplete sweep and lost output are each
 * ruled out before files are written.
 */
#include "app/SweepCommand.h"

#include "app/CommandLine.h"
#include "app/Console.h"
#include "sweep/SweepRunner.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace vadaru {

namespace {

// At namespace scope because a signal handler gets no argument but the signal number; every
// SweepInterrupt therefore shares this one flag.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

extern "C" void onInterrupt(int signo)
{
    interrupted.store(true);
    // A second Ctrl-C ends the program at once.
    std::signal(signo, SIG_DFL);
}

} // namespace

SweepInterrupt::SweepInterrupt(std::initializer_list<int> caught)
{
    // Cleared before the handlers go in: a stop left from an earlier sweep is forgotten, while a
    // signal arriving during the loop below still counts.
    interrupted.store(false);
    for (const int signo : caught)
        m_previous.emplace_back(signo, std::signal(signo, onInterrupt));
}

SweepInterrupt::~SweepInterrupt()
{
    // Also undoes the SIG_DFL that onInterrupt sets after a first signal.
    for (const auto& [signo, previous] : m_previous)
        std::signal(signo, previous);
}

const std::atomic<bool>& SweepInterrupt::stopped()
{
    return interrupted;
}

int endStoppedSweep(SweepOutput& output, const SweepPlan& plan)
{
    // Flushed before the message is built, since that message may claim the finished rows are in
    // the output.
    if (auto lost = output.flush())
        return fail(*lost, ExitLostOutput);
    return fail(QStringLiteral("Abgebrochen nach %1 von %2 Läufen; %3")
                    .arg(output.written())
                    .arg(plan.runCount())
                    .arg(plan.tableFile ? QStringLiteral("Tabelle und Dateien wurden nicht "
                                                         "geschrieben.")
                                        : QStringLiteral("die fertigen stehen in der Ausgabe, "
                                                         "Dateien wurden nicht geschrieben.")),
                ExitInterrupted);
}

std::variant<SweepPlan, QString> parseSweepOptions(const QStringList& arguments, Mode mode)
{
    auto parsed = parseCommandLine(arguments, mode);
    if (auto* message = std::get_if<QString>(&parsed))
        return *message;
    SweepPlan plan = std::get<CommandLine>(std::move(parsed)).sweep;
    if (auto error = checkSweepPlan(plan))
        return *error;
    return plan;
}

void settleSeed(std::uint64_t& seed, bool& seedGiven, bool quiet)
{
    if (seedGiven)
        return;
    seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    // Marks the drawn seed as settled, so a second call keeps it instead of drawing another.
    seedGiven = true;
    if (!quiet)
        writeToStderr(QStringLiteral("%1: Startwert %2 (mit --seed %2 wiederholbar)\n")
                          .arg(QCoreApplication::applicationName())
                          .arg(seed));
}

void settleSeed(SweepPlan& plan)
{
    settleSeed(plan.seed, plan.seedGiven, plan.quiet);
}

int runSweepCommand(const QStringList& arguments, bool stdoutLost)
{
    auto parsed = parseSweepOptions(arguments);
    if (auto* message = std::get_if<QString>(&parsed))
        return fail(*message);
    SweepPlan plan = std::get<SweepPlan>(std::move(parsed));
    if (stdoutLost)
        return fail(
            QStringLiteral("Die Standardausgabe ist geschlossen; die Reihe liefe ins Leere."),
            ExitLostOutput);
    // Must come before the output is built from the plan, so both work with the final seed.
    settleSeed(plan);

    SweepOutput output(plan, stdout);
    // Held in an optional so that it can be ended before the function returns.
    std::optional<SweepInterrupt> interrupt(std::in_place, std::initializer_list<int>{SIGINT});
    const bool showProgress = !plan.quiet && ::isatty(STDERR_FILENO) == 1;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t total = plan.runCount();
    std::function<void(std::int64_t)> progress;
    if (showProgress) {
        writeToStderr(u'\r' + progressLine(0, total, std::chrono::seconds(0)));
        progress = [start, total](std::int64_t finished) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - start);
            // The carriage return overwrites the line in place; the escape sequence erases what a
            // longer previous line left at its end.
            writeToStderr(u'\r' + progressLine(finished, total, elapsed) +
                          QStringLiteral("\x1b[K"));
        };
    }
    auto error = runSweepLocally(plan, output, ParallelRuns, interrupt->stopped(), progress);
    if (showProgress)
        writeToStderr(QStringLiteral("\n"));
    // From here on Ctrl-C acts as it did before the sweep, also while files are being written.
    interrupt.reset();
    if (error) {
        (void)output.flush();
        return fail(*error);
    }
    // Counts rows rather than asking the flag: with 10 runs, a Ctrl-C during the tenth still
    // leaves 10 written, and the sweep ends as complete.
    if (output.written() < total)
        return endStoppedSweep(output, plan);
    output.writeSummary();
    // Checked ahead of writeFiles, so a failed flush leaves no files behind.
    if (auto lost = output.flush())
        return fail(*lost, ExitLostOutput);
    if (auto failed = output.writeFiles())
        return fail(*failed);
    return ExitSuccess;
}

} // namespace vadaru

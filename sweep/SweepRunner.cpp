#include "SweepRunner.h"

#include "Population.h"
#include "SaveFile.h"
#include "SweepChart.h"

#include <QDateTime>

#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace vadaru {

namespace {

int fail(const QString& message)
{
    writeToStderr(QStringLiteral("vadaru: %1\n").arg(message));
    return 2;
}

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int)
{
    interrupted.store(true);
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

void writeToStderr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

SweepOutput::SweepOutput(const SweepPlan& plan, std::FILE* out) : m_plan(plan), m_out(out)
{
    m_outcomes.reserve(static_cast<std::size_t>(plan.runCount()));
    write(tsvLine(sweepRunHeader(plan)));
    std::fflush(m_out);
}

void SweepOutput::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_out) !=
        static_cast<std::size_t>(bytes.size()))
        m_failed = true;
}

void SweepOutput::add(std::int64_t run, const SweepOutcome& outcome)
{
    m_waiting.emplace(run, outcome);
    bool any = false;
    for (auto next = m_waiting.find(written()); next != m_waiting.end();
         next = m_waiting.find(written())) {
        write(tsvLine(sweepRunRow(m_plan, next->first, next->second)));
        m_outcomes.push_back(next->second);
        m_waiting.erase(next);
        any = true;
    }
    if (any)
        std::fflush(m_out);
}

std::optional<QString> SweepOutput::flush()
{
    if (std::fflush(m_out) != 0 || std::ferror(m_out) || m_failed)
        return QStringLiteral("Die Ausgabe konnte nicht vollständig geschrieben werden.");
    return std::nullopt;
}

void SweepOutput::writeSummary()
{
    for (const SweepTableRow& row : sweepSummaryRows(m_plan, m_outcomes))
        write(tsvLine(row));
}

std::optional<QString> SweepOutput::writeFiles()
{
    if (m_plan.csvFile) {
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += sweepCsvText(m_plan, m_outcomes, QLocale()).toUtf8();
        if (auto error = saveFileAtomically(*m_plan.csvFile, bytes))
            return error;
    }
    if (m_plan.overviewFile) {
        if (auto error = saveSweepOverview(m_plan, m_outcomes, *m_plan.overviewFile))
            return error;
    }
    return std::nullopt;
}

QString progressLine(std::int64_t done, std::int64_t total, std::chrono::seconds elapsed)
{
    constexpr int BarWidth = 20;
    const auto filled = static_cast<int>(total > 0 ? done * BarWidth / total : BarWidth);
    QString line = u'[' + QString(filled, u'#') + QString(BarWidth - filled, u'-') + u']';
    line += QStringLiteral(" Lauf %1 von %2").arg(done).arg(total);
    if (done > 0 && done < total) {
        const std::int64_t left = elapsed.count() * (total - done) / done;
        if (left >= 3600)
            line += QStringLiteral(" · noch etwa %1:%2 h")
                        .arg(left / 3600)
                        .arg(left / 60 % 60, 2, 10, QLatin1Char('0'));
        else
            line += QStringLiteral(" · noch etwa %1:%2 min")
                        .arg(left / 60)
                        .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return line;
}

void settleSeed(SweepPlan& plan, const char* program)
{
    if (plan.seedGiven)
        return;
    plan.seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    plan.seedGiven = true;
    if (!plan.quiet)
        writeToStderr(QStringLiteral("%1: Startwert %2 (mit --seed %2 wiederholbar)\n")
                          .arg(QLatin1String(program))
                          .arg(plan.seed));
}

std::optional<QString> runSweepLocally(const SweepPlan& plan, SweepOutput& output, int parallelRuns,
                                       const std::atomic<bool>& stop, bool showProgress)
{
    struct Worker {
        Random random;
        std::unique_ptr<Population> population;
    };
    std::vector<Worker> workers(static_cast<std::size_t>(std::max(parallelRuns, 1)));
    for (std::size_t w = 0; w < workers.size(); ++w) {
        workers[w].population = std::make_unique<Population>(workers[w].random, plan.gridSize);
        if (workers.size() > 1) {
            workers[w].population->setThreadCount(1);
            // Two runs need two populations; without the memory for the
            // second, one run at a time on both threads.
            if (w > 0 && !workers[w].population->allocate()) {
                workers.resize(1);
                workers[0].population->setThreadCount(2);
                break;
            }
        }
    }

    std::mutex mutex;
    std::int64_t next = 0; // the next unit to run
    std::optional<QString> error;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t total = plan.runCount();
    const int dealtTo = static_cast<int>(workers.size());
    const std::int64_t units = sweepUnitCount(plan, dealtTo);
    auto work = [&](Worker& worker) {
        for (;;) {
            std::int64_t unit = 0;
            {
                const std::lock_guard lock(mutex);
                if (stop.load() || error || next >= units)
                    return;
                unit = next++;
            }
            const std::vector<std::int64_t> runs = sweepUnitRuns(plan, dealtTo, unit);
            runSweepUnit(
                plan, runs, *worker.population, worker.random,
                [&](std::int64_t run, std::variant<SweepOutcome, QString>&& result) {
                    const std::lock_guard lock(mutex);
                    if (auto* message = std::get_if<QString>(&result)) {
                        if (!error)
                            error = *message;
                        return false;
                    }
                    output.add(run, std::get<SweepOutcome>(result));
                    if (showProgress) {
                        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now() - start);
                        writeToStderr(u'\r' + progressLine(output.finished(), total, elapsed) +
                                      QStringLiteral("\x1b[K"));
                    }
                    return !stop.load() && !error;
                });
        }
    };
    if (showProgress)
        writeToStderr(u'\r' + progressLine(0, total, std::chrono::seconds(0)));
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers.size(); ++w) {
        try {
            threads.emplace_back(work, std::ref(workers[w]));
        } catch (const std::system_error&) {
            break; // the caller's thread does all the runs then
        }
    }
    work(workers[0]);
    for (std::thread& thread : threads)
        thread.join();
    if (showProgress)
        writeToStderr(QStringLiteral("\n"));
    return error;
}

int runSweepCommand(const QStringList& arguments, bool stdoutLost)
{
    auto parsed = parseSweepOptions(arguments);
    if (auto* message = std::get_if<QString>(&parsed))
        return fail(*message);
    SweepPlan plan = std::get<SweepPlan>(std::move(parsed));
    if (stdoutLost) {
        fail(QStringLiteral("Die Standardausgabe ist geschlossen; die Reihe liefe ins Leere."));
        return SweepLostOutputExitCode;
    }
    settleSeed(plan, "vadaru");

    SweepOutput output(plan, stdout);
    interrupted.store(false);
    const auto previous = std::signal(SIGINT, onInterrupt);
    const bool progress = !plan.quiet && ::isatty(STDERR_FILENO) == 1;
    auto error = runSweepLocally(plan, output, ParallelRuns, interrupted, progress);
    std::signal(SIGINT, previous);
    if (error) {
        (void)output.flush();
        return fail(*error);
    }
    const bool complete = output.written() == plan.runCount();
    if (complete)
        output.writeSummary();
    if (auto lost = output.flush()) {
        fail(*lost);
        return SweepLostOutputExitCode;
    }
    if (!complete) {
        writeToStderr(QStringLiteral("vadaru: Abgebrochen nach %1 von %2 Läufen; die fertigen "
                                     "stehen in der Ausgabe, Dateien wurden nicht geschrieben.\n")
                          .arg(output.written())
                          .arg(plan.runCount()));
        return 130;
    }
    if (auto failed = output.writeFiles())
        return fail(*failed);
    return 0;
}

} // namespace vadaru

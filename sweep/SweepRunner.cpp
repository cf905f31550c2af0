/*
 * Takes the runs of a sweep from the workers to stdout and the result files. Each worker loops in
 * SweepDealer::work: take() hands it a unit, runSweepUnit calls back into deliver() with an
 * outcome, and deliver() passes that to SweepOutput::add, which holds it until its turn. One mutex
 * in the dealer guards both the dealing state and the output, which has no lock of its own. Once
 * the workers are done, the caller finishes with writeSummary(), flush() and writeFiles(), which
 * work on the outcomes add() has gathered.
 */
#include "sweep/SweepRunner.h"

#include "simulation/Population.h"
#include "common/SaveFile.h"
#include "sweep/SweepChart.h"
#include "chart/XYGrafikUnit.h"

#include <memory>
#include <mutex>
#include <thread>

namespace vadaru {

// The plan is kept by reference and must outlive this object. The header is flushed at once, so a
// closed stdout already shows in lost() before the first run.
SweepOutput::SweepOutput(const SweepPlan& plan, std::FILE* out) : m_plan(plan), m_out(out)
{
    m_outcomes.reserve(static_cast<std::size_t>(plan.runCount()));
    write(tsvLine(sweepRunHeader(plan)));
    flushRows();
}

void SweepOutput::flushRows()
{
    // fwrite may only fill the stdio buffer, so a full disk can first show here. m_failed is never
    // reset: one lost row spoils the table for good.
    if (std::fflush(m_out) != 0 || std::ferror(m_out))
        m_failed = true;
}

void SweepOutput::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_out) !=
        static_cast<std::size_t>(bytes.size()))
        m_failed = true;
}

// Run numbers start at 0 and each must come once. If run 1 comes first, it waits in m_waiting;
// when run 0 arrives, the loop writes both and written() goes from 0 to 2.
void SweepOutput::add(std::int64_t run, const SweepOutcome& outcome, std::vector<TWeekResult> weeks)
{
    m_waiting.emplace(run, std::pair{outcome, std::move(weeks)});
    bool any = false;
    for (auto next = m_waiting.find(written()); next != m_waiting.end();
         next = m_waiting.find(written())) {
        write(tsvLine(sweepRunRow(m_plan, next->first, next->second.first)));
        // This also advances written(), the number the loop looks up next, so the row has to be
        // written before it.
        m_outcomes.push_back(next->second.first);
        if (m_plan.weeksFile)
            m_weeks.push_back(std::move(next->second.second));
        m_waiting.erase(next);
        any = true;
    }
    // Flushed once per batch of rows, and not at all when the run only joined the waiting ones.
    if (any)
        flushRows();
}

// Reports earlier failures too, through m_failed, even when this last fflush succeeds. The part of
// the message about the run count appears only when the sweep ended early.
std::optional<QString> SweepOutput::flush()
{
    if (std::fflush(m_out) == 0 && !std::ferror(m_out) && !m_failed)
        return std::nullopt;
    m_failed = true;
    const std::int64_t total = m_plan.runCount();
    return QStringLiteral("Die Ausgabe konnte nicht vollständig auf die Standardausgabe "
                          "geschrieben werden (geschlossen, Datenträger voll oder "
                          "Größenbeschränkung); %1Dateien wurden nicht geschrieben.")
        .arg(written() < total ? QStringLiteral("die Reihe hielt nach %1 von %2 Läufen an, ")
                                     .arg(written())
                                     .arg(total)
                               : QString());
}

// These rows only go as far as write(); whether they arrived is known after the next flush().
void SweepOutput::writeSummary()
{
    for (const SweepTableRow& row : sweepSummaryRows(m_plan, m_outcomes))
        write(tsvLine(row));
}

std::optional<QString> SweepOutput::writeFiles(std::optional<FileToSave> table)
{
    // The files are one result: all of them are written, or none.
    std::vector<FileToSave> files;
    if (table)
        files.push_back(std::move(*table));
    if (m_plan.csvFile) {
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += sweepCsvText(m_plan, m_outcomes, QLocale()).toUtf8();
        // The empty first member is left so for the sweep's own files; a table passed in by the
        // caller keeps whatever its FileToSave holds.
        files.push_back({QString(), *m_plan.csvFile, std::move(bytes)});
    }
    const auto csvFile = [](const QString& text) {
        QByteArray bytes("\xEF\xBB\xBF");
        return bytes + text.toUtf8();
    };
    if (m_plan.weeksFile)
        files.push_back(
            {QString(), *m_plan.weeksFile, csvFile(sweepWeeksCsvText(m_plan, m_weeks, QLocale()))});
    if (m_plan.sensitivityFile)
        files.push_back({QString(), *m_plan.sensitivityFile,
                         csvFile(sweepSensitivityCsvText(m_plan, m_outcomes, QLocale()))});
    if (m_plan.overviewFile) {
        auto png = sweepOverviewPng(m_plan, m_outcomes, *m_plan.overviewFile);
        // The image is made in memory before anything is saved, so an error here leaves every
        // target file untouched.
        if (const QString* error = std::get_if<QString>(&png))
            return *error;
        files.push_back(
            {QString(), pngFileName(*m_plan.overviewFile), std::get<QByteArray>(std::move(png))});
    }
    return saveFilesTogether(files);
}

QString timeLeftText(std::int64_t done, std::int64_t total, std::chrono::seconds elapsed)
{
    if (done <= 0 || done >= total)
        return {};
    // Assumes the remaining runs take as long on average as the finished ones: 10 of 30 runs in 65
    // s give 65 * 20 / 10 = 130 s, shown as 2:10 min. Multiplying before dividing keeps the
    // seconds that integer division would drop.
    const std::int64_t left = elapsed.count() * (total - done) / done;
    // From one hour on the text shows hours and minutes: 7380 s is 2 h and 123 % 60 = 3 min, so
    // 2:03 h.
    if (left >= 3600)
        return QStringLiteral("noch etwa %1:%2 h")
            .arg(left / 3600)
            .arg(left / 60 % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("noch etwa %1:%2 min")
        .arg(left / 60)
        .arg(left % 60, 2, 10, QLatin1Char('0'));
}

QString progressLine(std::int64_t done, std::int64_t total, std::chrono::seconds elapsed)
{
    constexpr int BarWidth = 20;
    // Rounds down, so the bar is full only when all runs are done: 7 of 30 gives 140 / 30 = 4
    // filled places and 16 open ones. An empty batch shows a full bar instead of dividing by zero.
    const auto filled = static_cast<int>(total > 0 ? done * BarWidth / total : BarWidth);
    QString line = u'[' + QString(filled, u'#') + QString(BarWidth - filled, u'-') + u']';
    line += QStringLiteral(" Lauf %1 von %2").arg(done).arg(total);
    if (const QString left = timeLeftText(done, total, elapsed); !left.isEmpty())
        line += QStringLiteral(" · ") + left;
    return line;
}

// The unit count depends on the number of workers, so m_workers is kept and take() passes the same
// number to sweepUnitRuns; otherwise unit numbers and count would not belong together.
SweepDealer::SweepDealer(const SweepPlan& plan, int workers, SweepOutput& output,
                         const std::atomic<bool>& stop,
                         std::function<void(std::int64_t finished)> progress)
    : m_plan(plan), m_workers(workers), m_units(sweepUnitCount(plan, workers)), m_output(output),
      m_stop(stop), m_progress(std::move(progress))
{}

std::vector<std::int64_t> SweepDealer::take()
{
    const std::lock_guard lock(m_mutex);
    if (!goingOn() || m_nextUnit >= m_units)
        return {};
    // The number is used up under the lock, so no two workers get the same unit.
    return sweepUnitRuns(m_plan, m_workers, m_nextUnit++);
}

// Only halt() makes this drop an outcome. After a stop or a failed run, outcomes still coming in
// are accepted.
void SweepDealer::deliver(std::int64_t run, const SweepOutcome& outcome,
                          std::vector<TWeekResult> weeks)
{
    const std::lock_guard lock(m_mutex);
    if (m_halted)
        return;
    m_output.add(run, outcome, std::move(weeks));
    // Called with m_mutex held, so the callback must not call back into the dealer, and a slow one
    // holds up all workers.
    if (m_progress)
        m_progress(m_output.finished());
}

void SweepDealer::fail(const QString& message)
{
    const std::lock_guard lock(m_mutex);
    if (!m_error)
        m_error = message;
}

// Waits for a deliver() in progress to leave the lock; later ones see m_halted and return without
// touching the output.
void SweepDealer::halt()
{
    const std::lock_guard lock(m_mutex);
    m_halted = true;
}

// Reads m_error directly because error() would lock the mutex a second time. The lock also covers
// lost(), whose flag deliver() can change through the output.
bool SweepDealer::goingOn() const
{
    // Rows that no longer reach stdout are lost: no more runs then.
    return !m_halted && !m_stop.load() && !m_error && !m_output.lost();
}

std::optional<QString> SweepDealer::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

// Must be called without m_mutex held, as take(), deliver(), fail() and goOn each lock it for
// themselves. After an interrupted unit the loop asks take() again, which then answers with an
// empty unit and ends it.
void SweepDealer::work(Population& population, Random& random, const QString& who)
{
    // A unit holds many runs: a stop, a failed run elsewhere or a lost row
    // ends it between two weeks.
    const std::function<bool()> goOn = [this] {
        const std::lock_guard lock(m_mutex);
        return goingOn();
    };
    for (auto unit = take(); !unit.empty(); unit = take()) {
        auto error = runSweepUnit(
            m_plan, unit, population, random, m_plan.weeksFile.has_value(),
            [this](std::int64_t run, const SweepOutcome& outcome,
                   std::vector<TWeekResult>&& weeks) { deliver(run, outcome, std::move(weeks)); },
            goOn);
        if (error) {
            fail(who + *error);
            return;
        }
    }
}

std::optional<QString> runSweepLocally(const SweepPlan& plan, SweepOutput& output, int parallelRuns,
                                       const std::atomic<bool>& stop,
                                       std::function<void(std::int64_t finished)> progress)
{
    // The population is built with this worker's random, which is declared first and so is
    // destroyed after it.
    struct Worker {
        Random random;
        std::unique_ptr<Population> population;
    };
    // The vector gets its full size before any population is built, so the Random handed to each
    // one, and the worker each thread refers to, keep their address. Shrinking it later does not
    // move the first element.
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

    // Made only now that the number of workers is settled, because the units are cut for that
    // number.
    SweepDealer dealer(plan, static_cast<int>(workers.size()), output, stop, std::move(progress));
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers.size(); ++w) {
        try {
            threads.emplace_back([&dealer, &worker = workers[w]] {
                dealer.work(*worker.population, worker.random);
            });
        } catch (const std::system_error&) {
            // Units are not bound to a worker, so those a missing thread would have taken are
            // still dealt to the workers that run.
            break; // the caller's thread does all the runs then
        }
    }
    dealer.work(*workers[0].population, workers[0].random);
    // The threads use the dealer and the workers by reference, so they have to end before this
    // function returns; only then is the error final as well.
    for (std::thread& thread : threads)
        thread.join();
    return dealer.error();
}

} // namespace vadaru

// vadaru-mpi: a sweep spread over the ranks of an MPI job (mpirun, srun).
// Every rank parses the same options and holds one population. Rank 0 deals
// out units of runs (runs of one seed that share their reset, see
// sweepUnitRuns) as ranks report back, so that fast and slow scenarios
// balance, runs its own share on a second thread through the same dealer,
// and writes everything through the sweep library in sweep order: the output
// equals `vadaru --headless` with the same options for any number of ranks.
// Only the main thread of each rank calls MPI.
//
// Stopping: mpirun, told Ctrl-C, sends every rank SIGCONT, a second later
// SIGTERM and a few milliseconds after that SIGKILL (Open MPI 4.1). Rank 0
// must say within those milliseconds what it kept, so SIGINT and SIGTERM
// are blocked in every thread from the start and taken by a thread of rank
// 0 that waits for nothing else; the other ranks end as the signal ends
// them.
#include "common/BuildInfo.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "common/SaveFile.h"
#include "app/SweepCommand.h"
#include "sweep/SweepRunner.h"

#include <QGuiApplication>

#include <mpi.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <pthread.h>
#include <signal.h>

using namespace vadaru;

namespace {

enum Tag : int { WorkTag = 1, ResultTag = 2, MessageTag = 3, WeeksTag = 4 };

// What a rank sends back for one run: the outcome, or the length of a
// message that follows; and how many weekly rows follow (--wochen-csv).
struct Report {
    std::int64_t run = -1;
    std::int64_t messageLength = 0;
    std::int64_t weekCount = 0;
    std::int32_t values[6] = {};
    bool last = false; // the unit's last report: the rank wants the next unit
};

// Weekly rows travel between ranks as their bytes (same program, same layout).
static_assert(std::is_trivially_copyable_v<TWeekResult>);

Report reportOf(std::int64_t run, const SweepOutcome& o)
{
    Report r;
    r.run = run;
    const auto values = o.values();
    std::copy(values.begin(), values.end(), r.values);
    return r;
}

SweepOutcome outcomeOf(const Report& r)
{
    return {r.values[0], r.values[1], r.values[2], r.values[3], r.values[4], r.values[5]};
}

// A unit of runs to a rank; an empty one tells it to stop.
void sendUnit(int rank, const std::vector<std::int64_t>& unit)
{
    MPI_Send(unit.data(), static_cast<int>(unit.size()), MPI_INT64_T, rank, WorkTag,
             MPI_COMM_WORLD);
}

std::vector<std::int64_t> receiveUnit()
{
    MPI_Status status;
    MPI_Probe(0, WorkTag, MPI_COMM_WORLD, &status);
    int count = 0;
    MPI_Get_count(&status, MPI_INT64_T, &count);
    std::vector<std::int64_t> unit(static_cast<std::size_t>(count));
    MPI_Recv(unit.data(), count, MPI_INT64_T, 0, WorkTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return unit;
}

// Ranks above 0: run the units rank 0 hands out until it sends an empty
// one. Each run is reported on its own as it ends (runs that share their
// first weeks end in any order); a failed run ends the unit with its
// message.
void serve(const SweepPlan& plan, int rank)
{
    Random random;
    Population population(random, plan.gridSize);
    for (auto unit = receiveUnit(); !unit.empty(); unit = receiveUnit()) {
        std::size_t reported = 0;
        auto error = runSweepUnit(
            plan, unit, population, random, plan.weeksFile.has_value(),
            [&](std::int64_t run, const SweepOutcome& outcome, std::vector<TWeekResult>&& weeks) {
                Report report = reportOf(run, outcome);
                report.last = ++reported == unit.size();
                report.weekCount = static_cast<std::int64_t>(weeks.size());
                MPI_Send(&report, sizeof report, MPI_BYTE, 0, ResultTag, MPI_COMM_WORLD);
                if (!weeks.empty())
                    MPI_Send(weeks.data(), static_cast<int>(weeks.size() * sizeof(TWeekResult)),
                             MPI_BYTE, 0, WeeksTag, MPI_COMM_WORLD);
            },
            {});
        if (error) {
            const QByteArray text = QStringLiteral("Rang %1: %2").arg(rank).arg(*error).toUtf8();
            Report report;
            report.run = -1;
            report.messageLength = text.size();
            report.last = true;
            MPI_Send(&report, sizeof report, MPI_BYTE, 0, ResultTag, MPI_COMM_WORLD);
            MPI_Send(text.constData(), static_cast<int>(text.size()), MPI_BYTE, 0, MessageTag,
                     MPI_COMM_WORLD);
        }
    }
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void blockStopSignals(bool block)
{
    const sigset_t set = stopSignals();
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// The thread of rank 0 that takes SIGINT and SIGTERM (blocked in every
// thread) and calls `stop` at once, which ends the process. After it, a
// signal waits until the main thread lets it through and is ended by it.
class StopWatcher {
public:
    // False when no thread can be started.
    bool start(std::function<void()> stop)
    {
        try {
            m_thread = std::thread([this, stop = std::move(stop)] {
                const sigset_t set = stopSignals();
                const timespec tick{0, 20'000'000};
                while (!m_done.load()) {
                    if (sigtimedwait(&set, nullptr, &tick) > 0)
                        stop();
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        // Shown by ps and top, and found there by the tests.
        pthread_setname_np(m_thread.native_handle(), "abbruch");
        return true;
    }
    void stop()
    {
        if (m_thread.joinable()) {
            m_done.store(true);
            m_thread.join();
        }
    }
    ~StopWatcher() { stop(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

// Rank 0: deal, run a share, gather, write. Returns the exit code.
// With --tabelle the rows are gathered in memory and the file is written
// with the others; otherwise they go to stdout, which under mpirun is a
// pipe to mpirun: a write that fails beyond it cannot be seen here.
int lead(const SweepPlan& plan, int ranks)
{
    char* tableBytes = nullptr;
    std::size_t tableSize = 0;
    std::FILE* table = plan.tableFile ? ::open_memstream(&tableBytes, &tableSize) : stdout;
    if (!table)
        return fail(QStringLiteral("Nicht genug Arbeitsspeicher für die Tabelle."));
    const auto takeTable = [&] {
        QByteArray bytes;
        if (table != stdout) {
            std::fclose(table);
            bytes = QByteArray(tableBytes, static_cast<qsizetype>(tableSize));
            std::free(tableBytes);
            table = stdout;
        }
        return bytes;
    };
    SweepOutput output(plan, table);
    SweepDealer dealer(plan, ranks, output, SweepInterrupt::stopped());
    // Ctrl-C, or the launcher ending the job: rank 0 says at once what was
    // kept and ends, without waiting for runs in progress here or on the
    // other ranks, which the launcher ends. MPI_Finalize would wait for them.
    const auto stopped = [&] {
        dealer.halt();
        const int code = endStoppedSweep(output, plan);
        std::_Exit(code);
    };
    StopWatcher watcher;
    // Without a thread for it, the main thread looks between two reports.
    std::optional<SweepInterrupt> interrupt;
    if (!watcher.start(stopped)) {
        interrupt.emplace(std::initializer_list<int>{SIGINT, SIGTERM});
        blockStopSignals(false);
    }

    std::atomic<bool> localDone{false};
    const auto runLocally = [&] {
        Random random;
        Population population(random, plan.gridSize);
        dealer.work(population, random, QStringLiteral("Rang 0: "));
        localDone.store(true);
    };
    // Rank 0's own runs go on a second thread. Without one, rank 0 only
    // deals, or, alone, runs everything itself before it would deal.
    std::thread local;
    try {
        local = std::thread(runLocally);
    } catch (const std::system_error&) {
        if (ranks == 1)
            runLocally();
    }
    // Polled, not waited for: a blocking wait would spin a core that rank
    // 0's own runs need.
    const auto await = [&](const auto& done) {
        while (!done()) {
            if (SweepInterrupt::stopped().load())
                stopped();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    int busy = 0;
    for (int rank = 1; rank < ranks; ++rank) {
        const auto unit = dealer.take();
        sendUnit(rank, unit);
        busy += !unit.empty();
    }
    while (busy > 0) {
        Report report;
        MPI_Request request;
        MPI_Irecv(&report, sizeof report, MPI_BYTE, MPI_ANY_SOURCE, ResultTag, MPI_COMM_WORLD,
                  &request);
        MPI_Status status;
        await([&] {
            int done = 0;
            MPI_Test(&request, &done, &status);
            return done != 0;
        });
        const int rank = status.MPI_SOURCE;
        if (report.messageLength > 0) {
            QByteArray text(static_cast<qsizetype>(report.messageLength), '\0');
            MPI_Recv(text.data(), static_cast<int>(text.size()), MPI_BYTE, rank, MessageTag,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            dealer.fail(QString::fromUtf8(text));
        } else {
            std::vector<TWeekResult> weeks(static_cast<std::size_t>(report.weekCount));
            if (!weeks.empty())
                MPI_Recv(weeks.data(), static_cast<int>(weeks.size() * sizeof(TWeekResult)),
                         MPI_BYTE, rank, WeeksTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            dealer.deliver(report.run, outcomeOf(report), std::move(weeks));
        }
        if (!report.last)
            continue;
        const auto unit = dealer.take();
        sendUnit(rank, unit);
        busy -= unit.empty();
    }
    await([&] { return !local.joinable() || localDone.load(); });
    if (local.joinable())
        local.join();
    // The sweep has ended; what it writes now is written whole first.
    watcher.stop();

    std::optional<QString> error = dealer.error();
    if (!error && output.written() < plan.runCount() && SweepInterrupt::stopped().load())
        stopped();
    if (!error && output.written() < plan.runCount())
        error = QStringLiteral("Es fehlen Läufe."); // a broken invariant, never a silent gap
    if (error) {
        (void)output.flush();
        takeTable();
        return fail(plan.tableFile
                        ? *error + QStringLiteral(" Die Tabelle wurde nicht geschrieben.")
                        : *error);
    }
    output.writeSummary();
    if (auto lost = output.flush()) {
        takeTable();
        return fail(*lost, ExitLostOutput);
    }
    std::optional<FileToSave> tableFile;
    if (plan.tableFile)
        tableFile = FileToSave{QStringLiteral("--tabelle"), *plan.tableFile, takeTable()};
    if (auto failed = output.writeFiles(std::move(tableFile)))
        return fail(*failed);
    return ExitSuccess;
}

} // namespace

int main(int argc, char* argv[])
{
    // A file-size limit ends a write with EFBIG, which the writer reports in
    // German; the signal's default would kill the rank without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any thread exists, so that every thread inherits the mask.
    blockStopSignals(true);
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    if (rank != 0)
        blockStopSignals(false);

    // The overview's text needs a GUI application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QtMessageHandler previous = qInstallMessageHandler(severeMessagesOnly);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    int code = ExitSuccess;
    if (arguments.contains(u"--help") || arguments.contains(u"--version")) {
        if (rank == 0)
            std::fputs(qPrintable(arguments.contains(u"--help")
                                      ? mpiHelpText()
                                      : versionLine(QStringLiteral("vadaru-mpi")) + u'\n'),
                       stdout);
    } else if (auto parsed = parseSweepOptions(arguments, Mode::Mpi);
               auto* message = std::get_if<QString>(&parsed)) {
        // Every rank parsed the same options and stops; rank 0 says why.
        if (rank == 0)
            fail(*message);
        code = ExitBadInput;
    } else {
        SweepPlan plan = std::get<SweepPlan>(std::move(parsed));
        if (rank == 0)
            settleSeed(plan);
        MPI_Bcast(&plan.seed, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
        if (rank == 0)
            code = lead(plan, ranks);
        else
            serve(plan, rank);
    }
    blockStopSignals(false);
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Finalize();
    return code;
}

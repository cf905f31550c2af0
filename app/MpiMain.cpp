// vadaru-mpi: a sweep spread over the ranks of an MPI job (mpirun, srun).
// Every rank parses the same options and holds one population. Rank 0 deals
// out units (lists of runs that share their reset, see sweepUnitRuns) one at
// a time as ranks finish them, so that fast and slow scenarios balance, runs
// its own share on a second thread, and writes
// everything through the sweep library in sweep order: the output equals
// `vadaru --headless` with the same options for any number of ranks. Only
// the main thread of each rank calls MPI.
#include "Sweep.h"
#include "SweepRunner.h"

#include <QGuiApplication>

#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace vadaru;

namespace {

enum Tag : int { WorkTag = 1, ResultTag = 2, MessageTag = 3 };

// What a rank sends back for one run: the outcome, or the length of a
// message that follows.
struct Report {
    std::int64_t run = -1;
    std::int64_t messageLength = 0;
    std::int32_t values[6] = {};
};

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

void sendWork(int rank, std::int64_t unit)
{
    MPI_Send(&unit, 1, MPI_INT64_T, rank, WorkTag, MPI_COMM_WORLD);
}

// Ranks above 0: run the units rank 0 hands out until it says stop (-1),
// one report a run; a failed run is the unit's last report.
void serve(const SweepPlan& plan, int rank, int ranks)
{
    Random random;
    Population population(random, plan.gridSize);
    for (;;) {
        std::int64_t unit = -1;
        MPI_Recv(&unit, 1, MPI_INT64_T, 0, WorkTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (unit < 0)
            return;
        runSweepUnit(plan, sweepUnitRuns(plan, ranks, unit), population, random,
                     [&](std::int64_t run, std::variant<SweepOutcome, QString>&& result) {
                         if (auto* message = std::get_if<QString>(&result)) {
                             const QByteArray text =
                                 QStringLiteral("Rang %1: %2").arg(rank).arg(*message).toUtf8();
                             Report report;
                             report.run = run;
                             report.messageLength = text.size();
                             MPI_Send(&report, sizeof report, MPI_BYTE, 0, ResultTag,
                                      MPI_COMM_WORLD);
                             MPI_Send(text.constData(), static_cast<int>(text.size()), MPI_BYTE, 0,
                                      MessageTag, MPI_COMM_WORLD);
                             return false;
                         }
                         const Report report = reportOf(run, std::get<SweepOutcome>(result));
                         MPI_Send(&report, sizeof report, MPI_BYTE, 0, ResultTag, MPI_COMM_WORLD);
                         return true;
                     });
    }
}

// Rank 0: deal, run a share, gather, write. Returns the exit code.
int lead(const SweepPlan& plan, int ranks)
{
    SweepOutput output(plan, stdout);
    std::mutex mutex;
    std::int64_t next = 0;
    std::optional<QString> error;
    const std::int64_t total = plan.runCount();
    const std::int64_t units = sweepUnitCount(plan, ranks);
    // The next unit to hand out, or -1 when all are out or the sweep failed.
    auto take = [&]() -> std::int64_t {
        const std::lock_guard lock(mutex);
        return error || next >= units ? -1 : next++;
    };

    std::thread local([&] {
        Random random;
        Population population(random, plan.gridSize);
        for (std::int64_t unit = take(); unit >= 0; unit = take()) {
            runSweepUnit(plan, sweepUnitRuns(plan, ranks, unit), population, random,
                         [&](std::int64_t run, std::variant<SweepOutcome, QString>&& result) {
                             const std::lock_guard lock(mutex);
                             if (auto* message = std::get_if<QString>(&result)) {
                                 if (!error)
                                     error = QStringLiteral("Rang 0: %1").arg(*message);
                                 return false;
                             }
                             output.add(run, std::get<SweepOutcome>(result));
                             return !error;
                         });
        }
    });

    // The reports each rank still owes for its unit.
    std::vector<std::int64_t> owed(static_cast<std::size_t>(ranks), 0);
    auto deal = [&](int rank) {
        const std::int64_t unit = take();
        sendWork(rank, unit);
        owed[static_cast<std::size_t>(rank)] =
            unit < 0 ? 0 : static_cast<std::int64_t>(sweepUnitRuns(plan, ranks, unit).size());
        return unit >= 0;
    };
    int busy = 0;
    for (int rank = 1; rank < ranks; ++rank)
        busy += deal(rank);
    while (busy > 0) {
        Report report;
        MPI_Request request;
        MPI_Irecv(&report, sizeof report, MPI_BYTE, MPI_ANY_SOURCE, ResultTag, MPI_COMM_WORLD,
                  &request);
        // Polled, not waited for: a blocking receive spins a core that
        // rank 0's own runs need.
        MPI_Status status;
        for (int done = 0; MPI_Test(&request, &done, &status), !done;)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int rank = status.MPI_SOURCE;
        --owed[static_cast<std::size_t>(rank)];
        if (report.messageLength > 0) {
            owed[static_cast<std::size_t>(rank)] = 0; // the unit stops at its failed run
            QByteArray text(static_cast<qsizetype>(report.messageLength), '\0');
            MPI_Recv(text.data(), static_cast<int>(text.size()), MPI_BYTE, rank, MessageTag,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            const std::lock_guard lock(mutex);
            if (!error)
                error = QString::fromUtf8(text);
        } else {
            const std::lock_guard lock(mutex);
            output.add(report.run, outcomeOf(report));
        }
        if (owed[static_cast<std::size_t>(rank)] == 0)
            busy -= !deal(rank);
    }
    local.join();

    if (!error && output.written() < total)
        error = QStringLiteral("Es fehlen Läufe."); // a broken invariant, never a silent gap
    if (error) {
        (void)output.flush();
        writeToStderr(QStringLiteral("vadaru-mpi: %1\n").arg(*error));
        return 2;
    }
    output.writeSummary();
    if (auto lost = output.flush()) {
        writeToStderr(QStringLiteral("vadaru-mpi: %1\n").arg(*lost));
        return SweepLostOutputExitCode;
    }
    if (auto failed = output.writeFiles()) {
        writeToStderr(QStringLiteral("vadaru-mpi: %1\n").arg(*failed));
        return 2;
    }
    return 0;
}

// Keeps only errors: the offscreen platform's start-up notes would mix into stderr.
void severeMessagesOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        writeToStderr(message + u'\n');
}

} // namespace

int main(int argc, char* argv[])
{
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);

    // The overview's text needs a GUI application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QtMessageHandler previous = qInstallMessageHandler(severeMessagesOnly);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    int code = 0;
    auto parsed = parseSweepOptions(arguments);
    if (arguments.contains(u"--help")) {
        if (rank == 0)
            std::fputs(
                qPrintable(
                    QStringLiteral(
                        "Aufruf: mpirun -np K vadaru-mpi --variiere NAME=VON:BIS:SCHRITT "
                        "[Optionen]\n\nDieselben Optionen wie \"vadaru --headless\" für eine "
                        "Reihe, dieselbe Ausgabe.\n") +
                    sweepHelpText()),
                stdout);
    } else if (auto* message = std::get_if<QString>(&parsed)) {
        // Every rank parsed the same options and stops; rank 0 says why.
        if (rank == 0)
            writeToStderr(QStringLiteral("vadaru-mpi: %1\n").arg(*message));
        code = 2;
    } else {
        SweepPlan plan = std::get<SweepPlan>(std::move(parsed));
        if (rank == 0)
            settleSeed(plan, "vadaru-mpi");
        MPI_Bcast(&plan.seed, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
        if (rank == 0)
            code = lead(plan, ranks);
        else
            serve(plan, rank, ranks);
    }
    MPI_Bcast(&code, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Finalize();
    return code;
}

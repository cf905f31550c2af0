#include "common/QtWorkerThread.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vadaru {

namespace {

bool lost = false;

// The process that reserved the pool's thread, and the threads the pool
// counts. A child made by fork() (Python's multiprocessing does so) inherits
// the pool's record of its threads, but not the threads: the pool counts
// them as busy or idle, and work handed to them waits for good.
pid_t reservedBy = 0;
int poolThreads = 1;

// In a forked child: the first task goes to the idle thread that is not
// there, which takes that thread off the pool's idle list; a limit one above
// the threads the pool counts then makes it start a thread of its own for
// the task still queued. The limit stays there: the lost threads count as
// busy for good, and the one real thread takes all the work.
void replaceThreadsLostInFork(QThreadPool* pool)
{
    pool->start([] {});
    ++poolThreads;
    pool->setMaxThreadCount(poolThreads);
}

} // namespace

bool reserveQtWorkerThread()
{
    // A plain thread first: when none can be had, the pool stays untouched
    // and can still be shut down at exit.
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        return false;
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    if (reservedBy != 0 && reservedBy != ::getpid())
        replaceThreadsLostInFork(pool);
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(poolThreads);
    auto ran = std::make_shared<QSemaphore>();
    pool->start([ran] { ran->release(); });
    if (ran->tryAcquire(1, 10000)) {
        reservedBy = ::getpid();
        return true;
    }
    pool->clear();
    lost = true;
    return false;
}

bool qtWorkerThreadLost()
{
    return lost;
}

QString noThreadMessage(const QString& consequence)
{
    return QStringLiteral("Es kann kein Thread gestartet werden (Grenze der Prozesse oder des "
                          "Arbeitsspeichers erreicht); %1.")
        .arg(consequence);
}

} // namespace vadaru

#include "QtWorkerThread.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <system_error>
#include <thread>

namespace vadaru {

namespace {

bool lost = false;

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
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    auto ran = std::make_shared<QSemaphore>();
    pool->start([ran] { ran->release(); });
    if (ran->tryAcquire(1, 10000))
        return true;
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

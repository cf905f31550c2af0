/*
 * Runs a counted batch of steps on a second thread and reports progress and the end by signals.
 * The thread touches m_stop and its own locals; end is queued back to the worker's thread, where
 * the finished thread is joined and m_running cleared. One batch runs at a time.
 */
#include "app/RunBatchWorker.h"

#include "sweep/SweepRunner.h"

#include <QThread>

namespace vadaru {

RunBatchWorker::RunBatchWorker(QObject* parent) : QObject(parent)
{}

RunBatchWorker::~RunBatchWorker()
{
    // Without the stop request the wait would last for all remaining steps instead of the current
    // one.
    stop();
    waitForThread();
}

bool RunBatchWorker::start(std::int64_t count, Step step)
{
    if (m_running)
        return false;
    waitForThread();
    // Cleared before the thread starts, or an earlier stop would end the new batch at once.
    m_stop = false;
    m_running = true;
    m_thread = QThread::create([this, count, step = std::move(step)] {
        const auto began = std::chrono::steady_clock::now();
        std::int64_t done = 0;
        QString error;
        for (std::int64_t index = 0; index < count && !m_stop; ++index) {
            if (std::optional<QString> failed = step(index)) {
                error = *failed;
                break;
            }
            ++done;
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - began);
            // Emitted on this thread: queued to receivers in the window's.
            emit stepFinished(index, done, count, timeLeftText(done, count, elapsed));
        }
        // A stop during the last step changes nothing: with 10 of 10 done the batch counts as
        // complete.
        const bool stopped = m_stop && done < count && error.isEmpty();
        // Queued behind the last stepFinished; dropped when the worker is
        // gone by then.
        QMetaObject::invokeMethod(
            this, [this, done, count, stopped, error] { end(done, count, stopped, error); },
            Qt::QueuedConnection);
    });
    m_thread->start();
    return true;
}

void RunBatchWorker::stop()
{
    if (m_running)
        m_stop = true;
}

void RunBatchWorker::waitForThread()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void RunBatchWorker::end(std::int64_t done, std::int64_t total, bool stopped, const QString& error)
{
    waitForThread();
    // Cleared before the signal, so a receiver may start the next batch from its slot.
    m_running = false;
    emit finished(done, total, stopped, error);
}

} // namespace vadaru

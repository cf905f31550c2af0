/*
 * Runs one fit at a time on a std::thread and posts its progress and its answer to this object's
 * own thread. start() belongs on that thread too, as m_running is not atomic; m_stop crosses the
 * threads.
 */
#include "app/FitWorker.h"

#include <QMetaObject>

namespace vadaru {

FitWorker::FitWorker(QObject* parent) : QObject(parent)
{}

FitWorker::~FitWorker()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void FitWorker::start(FitPlan plan)
{
    if (m_running)
        return;
    // The last fit's thread stays joinable after its answer; assigning a new one over it would
    // terminate the program.
    if (m_thread.joinable())
        m_thread.join();
    m_plan = std::make_shared<const FitPlan>(std::move(plan));
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, plan = m_plan] {
        // Queued to this object: dropped unseen when it is gone by then.
        auto answer = std::make_shared<std::variant<FitResult, QString>>(
            runFit(*plan, m_stop, [this](const FitProgress& progress) {
                QMetaObject::invokeMethod(
                    this, [this, progress] { emit progressed(progress); }, Qt::QueuedConnection);
            }));
        QMetaObject::invokeMethod(
            this,
            [this, answer] {
                m_running = false;
                emit finished(*answer);
            },
            Qt::QueuedConnection);
    });
}

} // namespace vadaru

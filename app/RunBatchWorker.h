// Runs a batch of runs on a thread of its own, so that the window that
// asked for them stays responsive: a sweep of scenarios, the trials of a
// fit, anything that comes as numbered steps. The worker reports each
// finished step with the progress and the time left, stops after the step
// in progress when asked, and says at the end how far it came.
//
// What a step computes is the caller's: the step function runs on the
// worker's thread and writes its result where no other step writes (a slot
// of a vector sized beforehand, say). The signals reach receivers in the
// worker object's thread queued, in the order the steps finished, and
// stepFinished(i) arrives after step i wrote its result, so the receiver
// reads it there without a lock. Connect with a receiver or context object
// that lives in the worker's thread (a window), never a bare functor, which
// would be called on the worker's thread.
//
// One batch at a time. Destroying the worker stops the batch and waits for
// the step in progress.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QThread;

namespace vadaru {

class RunBatchWorker : public QObject {
    Q_OBJECT
public:
    // Runs step `index` (0 .. count - 1, in the order of the batch) on the
    // worker's thread. Nothing when it went well; a German message ends the
    // batch with that error.
    using Step = std::function<std::optional<QString>(std::int64_t index)>;

    explicit RunBatchWorker(QObject* parent = nullptr);
    ~RunBatchWorker() override;
    RunBatchWorker(const RunBatchWorker&) = delete;
    RunBatchWorker& operator=(const RunBatchWorker&) = delete;

    // Starts `count` steps; false (and nothing starts) while a batch runs.
    bool start(std::int64_t count, Step step);
    // Asks the batch to stop after the step in progress; what is done stays.
    void stop();
    // From start() until finished() has been emitted.
    bool running() const { return m_running; }
    // Set by stop(), for a step that wants to end early itself.
    const std::atomic<bool>& stopRequested() const { return m_stop; }
    // Blocks until the worker's thread has ended (not the queued signals):
    // for a window that must close during a batch, after stop().
    void waitForThread();

signals:
    // Step `index` finished: `done` of `total` steps are done, and
    // `timeLeft` estimates the rest ("noch etwa 1:05 min"; empty after the
    // last).
    void stepFinished(std::int64_t index, std::int64_t done, std::int64_t total,
                      const QString& timeLeft);
    // The batch ended: after all its steps, after stop() (`stopped`), or at a
    // step's error (`error` not empty). running() is false by now, so a
    // receiver may start the next batch.
    void finished(std::int64_t done, std::int64_t total, bool stopped, const QString& error);

private:
    void end(std::int64_t done, std::int64_t total, bool stopped, const QString& error);

    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
};

} // namespace vadaru

// One fit on a thread of its own, so that the windows stay responsive while
// it searches: its progress and its answer come back to the user-interface
// thread as queued calls, as signals of this object. stop() asks the search
// to end after the trial in progress; it still answers with the best trial
// found. Destroying the worker stops the fit and waits for that trial.
#pragma once

#include "fit/Fit.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <variant>

namespace vadaru {

class FitWorker : public QObject {
    Q_OBJECT
public:
    explicit FitWorker(QObject* parent = nullptr);
    ~FitWorker() override;

    // Starts the fit of `plan` (checked by the caller); nothing while one runs.
    void start(FitPlan plan);
    void stop() { m_stop = true; }
    // From start() until the answer has been handed over.
    bool running() const { return m_running; }
    // The plan of the fit running or last run.
    const FitPlan& plan() const { return *m_plan; }

signals:
    // After each trial.
    void progressed(const vadaru::FitProgress& progress);
    // The answer, or the German message of a run that failed.
    void finished(const std::variant<vadaru::FitResult, QString>& answer);

private:
    std::shared_ptr<const FitPlan> m_plan = std::make_shared<FitPlan>();
    std::atomic<bool> m_stop = false;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace vadaru

// The worker that runs a batch of steps on a thread of its own: every step
// in order, stopped after the step in progress, ended by a failing step,
// and started anew afterwards.
#include "app/RunBatchWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

using namespace vadaru;

namespace {

struct Ending {
    std::int64_t done = -1;
    std::int64_t total = -1;
    bool stopped = false;
    QString error;
};

// Records what the worker says, in the test's thread.
struct Listener {
    explicit Listener(RunBatchWorker& worker)
    {
        QObject::connect(&worker, &RunBatchWorker::stepFinished, &context,
                         [this](std::int64_t index, std::int64_t done, std::int64_t total,
                                const QString& timeLeft) {
                             reported.push_back(index);
                             dones.push_back(done);
                             totals.push_back(total);
                             lastTimeLeft = timeLeft;
                         });
        QObject::connect(
            &worker, &RunBatchWorker::finished, &context,
            [this](std::int64_t done, std::int64_t total, bool stopped, const QString& error) {
                ending = Ending{done, total, stopped, error};
                ++endings;
            });
    }
    bool waitForEnd(RunBatchWorker& worker) const
    {
        return QTest::qWaitFor([&] { return endings > 0 && !worker.running(); }, 20000);
    }

    QObject context;
    std::vector<std::int64_t> reported;
    std::vector<std::int64_t> dones;
    std::vector<std::int64_t> totals;
    QString lastTimeLeft = QStringLiteral("not told");
    Ending ending;
    int endings = 0;
};

TEST(RunBatchWorker, RunsEveryStepInOrderAndReportsEach)
{
    RunBatchWorker worker;
    Listener listener(worker);
    std::vector<std::int64_t> ran;
    ASSERT_TRUE(worker.start(5, [&](std::int64_t i) -> std::optional<QString> {
        ran.push_back(i);
        return std::nullopt;
    }));
    EXPECT_TRUE(worker.running());
    // One batch at a time.
    EXPECT_FALSE(worker.start(1, [](std::int64_t) -> std::optional<QString> { return {}; }));
    ASSERT_TRUE(listener.waitForEnd(worker));
    EXPECT_EQ(ran, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(listener.reported, ran);
    EXPECT_EQ(listener.dones, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(listener.totals, std::vector<std::int64_t>(5, 5));
    EXPECT_TRUE(listener.lastTimeLeft.isEmpty()) << listener.lastTimeLeft.toStdString();
    EXPECT_EQ(listener.ending.done, 5);
    EXPECT_FALSE(listener.ending.stopped);
    EXPECT_TRUE(listener.ending.error.isEmpty());
    EXPECT_EQ(listener.endings, 1);
}

TEST(RunBatchWorker, StopsAfterTheStepInProgressAndStartsAnew)
{
    RunBatchWorker worker;
    Listener listener(worker);
    std::atomic<bool> inStep{false};
    std::atomic<bool> release{false};
    std::vector<std::int64_t> ran;
    const auto step = [&](std::int64_t i) -> std::optional<QString> {
        if (i == 2) {
            inStep = true;
            // Bounded: a worker that never gets released still ends.
            for (int n = 0; n < 2000 && !release; ++n)
                QThread::msleep(5);
        }
        ran.push_back(i);
        return std::nullopt;
    };
    ASSERT_TRUE(worker.start(10, step));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inStep.load(); }, 20000));
    worker.stop();
    release = true;
    ASSERT_TRUE(listener.waitForEnd(worker));
    // Step 2 was in progress and finished; none after it ran.
    EXPECT_EQ(ran, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(listener.ending.done, 3);
    EXPECT_EQ(listener.ending.total, 10);
    EXPECT_TRUE(listener.ending.stopped);

    // A second start begins at the first step again.
    ran.clear();
    inStep = false;
    ASSERT_TRUE(worker.start(4, step));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.endings == 2 && !worker.running(); }, 20000));
    EXPECT_EQ(ran, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(listener.ending.done, 4);
    EXPECT_FALSE(listener.ending.stopped);
}

TEST(RunBatchWorker, AFailingStepEndsTheBatchWithItsMessage)
{
    RunBatchWorker worker;
    Listener listener(worker);
    std::vector<std::int64_t> ran;
    ASSERT_TRUE(worker.start(6, [&](std::int64_t i) -> std::optional<QString> {
        ran.push_back(i);
        if (i == 3)
            return QStringLiteral("Zu wenig Speicher.");
        return std::nullopt;
    }));
    ASSERT_TRUE(listener.waitForEnd(worker));
    EXPECT_EQ(ran, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(listener.ending.done, 3);
    EXPECT_FALSE(listener.ending.stopped);
    EXPECT_EQ(listener.ending.error, QStringLiteral("Zu wenig Speicher."));
}

TEST(RunBatchWorker, DestroyedDuringABatchWaitsForTheStepInProgress)
{
    std::atomic<int> finishedSteps{0};
    std::atomic<bool> inStep{false};
    {
        RunBatchWorker worker;
        ASSERT_TRUE(worker.start(1000, [&](std::int64_t) -> std::optional<QString> {
            inStep = true;
            // The step in progress ends once the worker is asked to stop.
            for (int n = 0; n < 2000 && !worker.stopRequested(); ++n)
                QThread::msleep(5);
            ++finishedSteps;
            return std::nullopt;
        }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return inStep.load(); }, 20000));
    }
    // The destructor asked to stop and waited: the step in progress
    // finished, no other began.
    EXPECT_EQ(finishedSteps, 1);
}

} // namespace

/*
 * ProgressPost runs delayed procedures from a queue that is driven only by calls to Progress,
 * never by a timer of its own. Its clock is the function passed at construction, read as
 * milliseconds, while PostExecute takes its delay in seconds. Each Progress call credits the time
 * since the previous call, or since creation on the first call, to every waiting entry. Entries
 * whose credited time reaches their delay run in posting order, and PendingCount tells how many
 * are still waiting.
 */
#include "support/ProgressPost.h"

#include <QTest>
#include <stdexcept>

using namespace quillon;

class TestProgressPost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsWhenCreditedTimeReachesDelay();
    void dueEntriesRunInPostingOrder();
    void throwingProcedureIsIgnored();
    void firstCallCreditsTimeSinceCreation();
    void waitingEntriesDroppedOnDestruction();
    void entryPostedWhileRunningWaits();
};

void TestProgressPost::runsWhenCreditedTimeReachesDelay()
{
    // The first Progress call comes at the creation time, so it credits 0 ms. The 2.0 s entry then
    // needs 2000 ms: 1999 leaves it waiting, and the next 1 ms reaches the bound exactly.
    qint64 now = 1000;
    ProgressPost q([&] { return now; });
    int runs = 0;
    q.Progress();
    q.PostExecute(2.0, [&] { ++runs; });
    now += 1999;
    q.Progress();
    QCOMPARE(runs, 0);
    now += 1;
    q.Progress();
    QCOMPARE(runs, 1);
    now += 5000;
    q.Progress();
    QCOMPARE(runs, 1);
    QCOMPARE(q.PendingCount(), 0);
}

// A single call credits 3000 ms to all four entries. The entries at 3, 1 and 2 seconds are due and
// run as a, b, c, in the order they were posted, not by delay. The 9 s entry stays pending.
void TestProgressPost::dueEntriesRunInPostingOrder()
{
    qint64 now = 0;
    ProgressPost q([&] { return now; });
    QString order;
    q.PostExecute(3.0, [&] { order += QLatin1Char('a'); });
    q.PostExecute(1.0, [&] { order += QLatin1Char('b'); });
    q.PostExecute(2.0, [&] { order += QLatin1Char('c'); });
    q.PostExecute(9.0, [&] { order += QLatin1Char('z'); });
    now = 3000;
    q.Progress();
    QCOMPARE(order, QStringLiteral("abc"));
    QCOMPARE(q.PendingCount(), 1);
}

void TestProgressPost::throwingProcedureIsIgnored()
{
    qint64 now = 0;
    ProgressPost q([&] { return now; });
    bool after = false;
    // The exception is caught inside Progress, so the second entry, due in the same pass, still
    // runs.
    q.PostExecute(0.5, [] { throw std::runtime_error("boom"); });
    q.PostExecute(0.5, [&] { after = true; });
    now = 500;
    q.Progress();
    QVERIFY(after);
}

void TestProgressPost::firstCallCreditsTimeSinceCreation()
{
    qint64 now = 0;
    ProgressPost q([&] { return now; });
    bool ran = false;
    // The queue was created at 0 and the entry is posted at 1500. The first Progress call credits
    // 1500 ms, which is at least the 1000 ms needed.
    now = 1500;
    // Posted just now, but the first call credits everything since creation: the
    // entry runs up to one calling interval early.
    q.PostExecute(1.0, [&] { ran = true; });
    q.Progress();
    QVERIFY(ran);
}

// Leaving the scope destroys the queue with an entry still waiting. That entry is dropped and
// never run.
void TestProgressPost::waitingEntriesDroppedOnDestruction()
{
    qint64 now = 0;
    bool ran = false;
    {
        ProgressPost q([&] { return now; });
        q.PostExecute(1.0, [&] { ran = true; });
    }
    QVERIFY(!ran);
}

void TestProgressPost::entryPostedWhileRunningWaits()
{
    qint64 now = 0;
    ProgressPost q([&] { return now; });
    int inner = 0;
    // The outer entry posts an inner one with zero delay while the outer one is running. The inner
    // entry is left for the next Progress call, not run in the same pass.
    q.PostExecute(0.0, [&] { q.PostExecute(0.0, [&] { ++inner; }); });
    q.Progress();
    QCOMPARE(inner, 0);
    q.Progress();
    QCOMPARE(inner, 1);
}

QTEST_GUILESS_MAIN(TestProgressPost)
#include "test_progresspost.moc"

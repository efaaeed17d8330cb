// The hand-over that runs calls from other threads on the GUI thread.
#include "tunnel/HandOver.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

using namespace quillon;

class TestHandOver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void callRunsOnOwnerAndSeesCallersData();
    void postRunsLaterInOrder();
    void closeServesQueuedCallsThenRefuses();
};

void TestHandOver::callRunsOnOwnerAndSeesCallersData()
{
    HandOver handOver(this);
    // Plain data written by the caller before the call and read by the owner
    // in it, then the other way round: the hand-over orders both.
    std::vector<int> fromCaller;
    std::vector<int> fromOwner;
    Qt::HANDLE ranOn = nullptr;
    bool returned = false;
    bool afterCallSeen = false;
    std::thread caller([&] {
        fromCaller = {1, 2, 3};
        returned = handOver.Call([&] {
            ranOn = QThread::currentThreadId();
            fromOwner = fromCaller;
        });
        afterCallSeen = fromOwner.size() == 3;
    });
    QTRY_VERIFY(ranOn != nullptr);
    caller.join();
    QVERIFY(returned);
    QVERIFY(afterCallSeen);
    QCOMPARE(ranOn, QThread::currentThreadId());
    // On the owner's thread itself the call runs at once.
    bool direct = false;
    QVERIFY(handOver.Call([&] { direct = true; }));
    QVERIFY(direct);
}

void TestHandOver::postRunsLaterInOrder()
{
    HandOver handOver(this);
    QList<int> got;
    int accepted = 0;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            accepted += handOver.Post([&got, i] { got << i; }) ? 1 : 0;
    });
    poster.join();
    QCOMPARE(accepted, 100);
    QVERIFY(got.isEmpty()); // nothing runs before the owner's loop serves it
    QTRY_COMPARE(got.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(got[i], i);
}

void TestHandOver::closeServesQueuedCallsThenRefuses()
{
    HandOver handOver(this);
    constexpr int Callers = 8;
    std::atomic<int> queued{0};
    std::atomic<int> ran{0};
    std::atomic<int> accepted{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < Callers; ++i) {
        callers.emplace_back([&] {
            ++queued;
            if (handOver.Call([&] { ++ran; }))
                ++accepted;
        });
    }
    // The owner serves no events here, so every call is still waiting (or
    // about to be queued) when the hand-over closes.
    while (queued.load() < Callers)
        std::this_thread::yield();
    handOver.Close();
    for (auto& t : callers)
        t.join();
    // Every caller returned; those whose call was queued saw it run, the rest
    // were refused; none ran after the close.
    QCOMPARE(accepted.load(), ran.load());
    const int ranAtClose = ran.load();
    QVERIFY(!handOver.Call([&] { ++ran; }));
    QVERIFY(!handOver.Post([&] { ++ran; }));
    QCoreApplication::processEvents();
    QCOMPARE(ran.load(), ranAtClose);
    QVERIFY(handOver.IsClosed());
}

QTEST_GUILESS_MAIN(TestHandOver)
#include "test_handover.moc"

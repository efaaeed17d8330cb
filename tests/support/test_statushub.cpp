#include "support/StatusHub.h"
#include "support/StatusLines.h"

#include <QPointer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace quillon;

class TestStatusHub : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deliveredBeforePublishReturns();
    void throwingListenerDoesNotStopOthers();
    void noListenerDropsText();
    void statusLinesKeepNewest();
    void statusLinesBoundCharacters_data();
    void statusLinesBoundCharacters();
    void manyPublishersWhileListenerGoes();
};

namespace {

// Publishers on threads of their own; counts what they published and how
// many have ended. Each stops at the flag or after `rounds` texts.
struct Publishers
{
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;

    void start(StatusHub& hub, int count, int rounds)
    {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this, &hub, rounds] {
                for (int r = 0; r < rounds && !stop; ++r) {
                    hub.PublishStatus(QStringLiteral("busy"));
                    ++published;
                }
                ++ended;
            });
        }
    }
    // Serves the publishers (they wait for this thread) until all ended.
    bool join()
    {
        stop = true;
        const bool all = QTest::qWaitFor([this] { return ended.load() == int(threads.size()); }, 30000);
        for (auto& t : threads) {
            if (all)
                t.join();
            else
                t.detach();
        }
        return all;
    }
};

} // namespace

void TestStatusHub::deliveredBeforePublishReturns()
{
    StatusHub hub;
    StatusLines lines;
    Qt::HANDLE deliveredOn = nullptr;
    hub.AddStatusListener(this, [&](const StatusEntry& entry) {
        deliveredOn = QThread::currentThreadId();
        lines.Append(entry.text);
    });

    std::atomic<int> seenAfterReturn{-1};
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        hub.PublishStatus(QStringLiteral("line one\r\nline two"));
        // The GUI thread is serving us, so the list can't change under this read
        // only because the publisher waited for the delivery.
        seenAfterReturn = lines.Size();
        done = true;
    });
    worker->start();
    QTRY_VERIFY(done.load());
    worker->wait();
    delete worker;

    QCOMPARE(seenAfterReturn.load(), 1);
    QCOMPARE(lines.Lines(), QStringList{QStringLiteral("line one\r\nline two")});
    QCOMPARE(deliveredOn, QThread::currentThreadId());
}

void TestStatusHub::throwingListenerDoesNotStopOthers()
{
    StatusHub hub;
    QStringList got;
    hub.AddStatusListener(this, [](const StatusEntry&) { throw std::runtime_error("listener failed"); });
    hub.AddStatusListener(
        this, [&](const StatusEntry& entry) { got << entry.text + QString::number(int(entry.kind)); });
    hub.Publish({StatusEntry::Kind::ClientLine, QStringLiteral("a")});
    QCOMPARE(got, QStringList{QStringLiteral("a2")});
}

void TestStatusHub::noListenerDropsText()
{
    StatusHub hub;
    hub.PublishStatus(QStringLiteral("dropped")); // must simply return
    StatusLines lines;
    hub.AddStatusListener(this, [&](const StatusEntry& e) { lines.Append(e.text); });
    hub.PublishStatus(QStringLiteral("kept"));
    QCOMPARE(lines.Lines(), QStringList{QStringLiteral("kept")});
}

void TestStatusHub::statusLinesKeepNewest()
{
    StatusLines lines(3);
    for (int i = 1; i <= 5; ++i)
        lines.Append(QString::number(i));
    QCOMPARE(lines.Lines(), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
    QCOMPARE(StatusLines().Size(), 0);
    StatusLines full;
    for (int i = 0; i < StatusLines::MaxLines + 5; ++i)
        full.Append(QString::number(i));
    QCOMPARE(full.Size(), 10000);
    QCOMPARE(full.Lines().front(), QStringLiteral("5"));
    QCOMPARE(full.Dropped(), 5);
}

void TestStatusHub::statusLinesBoundCharacters_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("kept");
    const QString four = QStringLiteral("abcd");
    QTest::newRow("within") << QStringList{four, four} << QStringList{four, four};
    QTest::newRow("oldest dropped") << QStringList{QStringLiteral("1234"), QStringLiteral("56"), four}
                                    << QStringList{QStringLiteral("56"), four};
    QTest::newRow("one text over the bound stays")
        << QStringList{four, QStringLiteral("0123456789")} << QStringList{QStringLiteral("0123456789")};
}

void TestStatusHub::statusLinesBoundCharacters()
{
    // A flood of large chunks fills the character bound long before the
    // count; only the newest texts within it stay.
    QFETCH(QStringList, texts);
    QFETCH(QStringList, kept);
    StatusLines lines(100, 8);
    for (const QString& t : texts)
        lines.Append(t);
    QCOMPARE(lines.Lines(), kept);
    QCOMPARE(lines.Dropped(), texts.size() - kept.size());
    // Clearing starts the count of characters afresh.
    lines.Clear();
    lines.Append(QStringLiteral("1234"));
    lines.Append(QStringLiteral("5678"));
    QCOMPARE(lines.Lines(), (QStringList{QStringLiteral("1234"), QStringLiteral("5678")}));
}

void TestStatusHub::manyPublishersWhileListenerGoes()
{
    // Texts keep arriving from several threads while the listener's owner
    // goes away: nothing reaches the listener once its owner is gone, and the
    // publishers carry on without it.
    StatusHub hub;
    auto owner = std::make_unique<QObject>();
    QPointer<QObject> alive(owner.get());
    StatusLines lines;
    std::atomic<int> afterOwnerGone{0};
    hub.AddStatusListener(owner.get(), [&, alive](const StatusEntry& entry) {
        if (!alive)
            ++afterOwnerGone;
        lines.Append(entry.text);
    });

    Publishers publishers;
    publishers.start(hub, 4, 1000000);
    QTRY_VERIFY(lines.Size() >= 200);
    hub.RemoveStatusListeners(owner.get());
    owner.reset();
    const int atRemoval = publishers.published.load();
    QTRY_VERIFY(publishers.published.load() >= atRemoval + 200);
    QVERIFY(publishers.join());
    QCOMPARE(afterOwnerGone.load(), 0);
}

QTEST_GUILESS_MAIN(TestStatusHub)
#include "test_statushub.moc"

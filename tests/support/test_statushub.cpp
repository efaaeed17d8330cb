#include "support/StatusHub.h"
#include "support/StatusLines.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>

using namespace quillon;

class TestStatusHub : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deliveredBeforePublishReturns();
    void throwingListenerDoesNotStopOthers();
    void noListenerDropsText();
    void statusLinesKeepNewest();
};

void TestStatusHub::deliveredBeforePublishReturns()
{
    StatusHub hub;
    StatusLines lines;
    Qt::HANDLE deliveredOn = nullptr;
    hub.AddStatusListener(this, [&](const QString& text, int) {
        deliveredOn = QThread::currentThreadId();
        lines.append(text);
    });

    std::atomic<int> seenAfterReturn{-1};
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        hub.PublishStatus(QStringLiteral("line one\r\nline two"), 0);
        // The GUI thread is serving us, so the list can't change under this read
        // only because the publisher waited for the delivery.
        seenAfterReturn = lines.size();
        done = true;
    });
    worker->start();
    QTRY_VERIFY(done.load());
    worker->wait();
    delete worker;

    QCOMPARE(seenAfterReturn.load(), 1);
    QCOMPARE(lines.lines(), QStringList{QStringLiteral("line one\r\nline two")});
    QCOMPARE(deliveredOn, QThread::currentThreadId());
}

void TestStatusHub::throwingListenerDoesNotStopOthers()
{
    StatusHub hub;
    QStringList got;
    hub.AddStatusListener(this, [](const QString&, int) { throw std::runtime_error("listener failed"); });
    hub.AddStatusListener(this, [&](const QString& text, int id) { got << text + QString::number(id); });
    hub.PublishStatus(QStringLiteral("a"), 7);
    QCOMPARE(got, QStringList{QStringLiteral("a7")});
}

void TestStatusHub::noListenerDropsText()
{
    StatusHub hub;
    hub.PublishStatus(QStringLiteral("dropped")); // must simply return
    StatusLines lines;
    hub.AddStatusListener(this, [&](const QString& t, int) { lines.append(t); });
    hub.PublishStatus(QStringLiteral("kept"));
    QCOMPARE(lines.lines(), QStringList{QStringLiteral("kept")});
}

void TestStatusHub::statusLinesKeepNewest()
{
    StatusLines lines(3);
    for (int i = 1; i <= 5; ++i)
        lines.append(QString::number(i));
    QCOMPARE(lines.lines(), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
    QCOMPARE(StatusLines().size(), 0);
    StatusLines full;
    for (int i = 0; i < StatusLines::MaxLines + 5; ++i)
        full.append(QString::number(i));
    QCOMPARE(full.size(), 10000);
    QCOMPARE(full.lines().front(), QStringLiteral("5"));

    // Long texts: the character budget decides, the newest text stays whole.
    StatusLines chars(100, 10);
    chars.append(QStringLiteral("aaaa"));
    chars.append(QStringLiteral("bbbb"));
    chars.append(QStringLiteral("cc"));
    QCOMPARE(chars.lines(), (QStringList{QStringLiteral("aaaa"), QStringLiteral("bbbb"), QStringLiteral("cc")}));
    chars.append(QStringLiteral("d"));
    QCOMPARE(chars.lines(), (QStringList{QStringLiteral("bbbb"), QStringLiteral("cc"), QStringLiteral("d")}));
    chars.append(QString(25, QLatin1Char('e')));
    QCOMPARE(chars.lines(), QStringList{QString(25, QLatin1Char('e'))});
    chars.clear();
    chars.append(QString(10, QLatin1Char('f')));
    QCOMPARE(chars.size(), 1);
    // A flood of read-sized texts stays within the default budget.
    StatusLines flood;
    const QString chunk(65535, QLatin1Char('x'));
    for (int i = 0; i < 200; ++i)
        flood.append(chunk);
    qsizetype total = 0;
    for (const QString& t : flood.lines())
        total += t.size();
    QVERIFY(total <= StatusLines::MaxChars);
    QCOMPARE(flood.size(), int(StatusLines::MaxChars / 65535));
}

QTEST_GUILESS_MAIN(TestStatusHub)
#include "test_statushub.moc"

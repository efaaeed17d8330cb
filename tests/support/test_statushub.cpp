/*
 * StatusHub delivers each published StatusEntry to the listeners registered for an owner object,
 * and RemoveStatusListeners drops every listener of that owner. StatusLines keeps the newest texts
 * under two bounds, a line count and a character total, and Dropped counts the texts it has
 * discarded. In these tests a hub listener usually feeds a StatusLines or a list, which is how a
 * status display collects the hub's output.
 */
#include "support/StatusHub.h"
#include "support/StatusLines.h"

#include <QTest>
#include <memory>
#include <stdexcept>

using namespace quillon;

class TestStatusHub : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void throwingListenerDoesNotStopOthers();
    void noListenerDropsText();
    void statusLinesKeepNewest();
    void statusLinesBoundCharacters_data();
    void statusLinesBoundCharacters();
    void listenerMayLeaveWhileServed();
};

void TestStatusHub::throwingListenerDoesNotStopOthers()
{
    StatusHub hub;
    QStringList got;
    // The first listener always throws. The hub catches the exception and still calls the second
    // listener, which records the text followed by the entry kind as an integer.
    hub.AddStatusListener(this, [](const StatusEntry&) { throw std::runtime_error("listener failed"); });
    hub.AddStatusListener(
        this, [&](const StatusEntry& entry) { got << entry.text + QString::number(int(entry.kind)); });
    hub.Publish({StatusEntry::Kind::ClientLine, QStringLiteral("a")});
    QCOMPARE(got, QStringList{QStringLiteral("a2")});
}

void TestStatusHub::noListenerDropsText()
{
    StatusHub hub;
    // A text published while no listener is registered is lost. The listener added later receives
    // only the next text.
    hub.PublishStatus(QStringLiteral("dropped")); // must simply return
    StatusLines lines;
    hub.AddStatusListener(this, [&](const StatusEntry& e) { lines.Append(e.text); });
    hub.PublishStatus(QStringLiteral("kept"));
    QCOMPARE(lines.Lines(), QStringList{QStringLiteral("kept")});
}

void TestStatusHub::statusLinesKeepNewest()
{
    // With room for three lines, appending 1 to 5 leaves 3, 4 and 5.
    StatusLines lines(3);
    for (int i = 1; i <= 5; ++i)
        lines.Append(QString::number(i));
    QCOMPARE(lines.Lines(), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
    QCOMPARE(StatusLines().Size(), 0);
    StatusLines full;
    // The default StatusLines holds MaxLines lines. The assertions that follow pin that bound at
    // 10000: five extra appends drop the five oldest entries, so the first kept line is 5 and
    // Dropped is 5.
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
    // With an 8-character bound, 1234, 56 and abcd total 10 characters, so the oldest text goes
    // and 6 remain. A single text longer than the bound is still kept, but alone.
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
    // At most 100 lines and 8 characters in total.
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

void TestStatusHub::listenerMayLeaveWhileServed()
{
    // A listener whose owner goes while a text is delivered (a window closing
    // on a status line): the others still get that text, and the next one
    // reaches only them.
    StatusHub hub;
    auto owner = std::make_unique<QObject>();
    QStringList got;
    hub.AddStatusListener(owner.get(), [&](const StatusEntry& entry) {
        got << QStringLiteral("leaving:") + entry.text;
        // The listener removes itself while a text is being delivered. The second listener still
        // gets "one", and "two" reaches only the second listener.
        hub.RemoveStatusListeners(owner.get());
    });
    hub.AddStatusListener(this, [&](const StatusEntry& entry) { got << entry.text; });
    hub.PublishStatus(QStringLiteral("one"));
    hub.PublishStatus(QStringLiteral("two"));
    QCOMPARE(got, (QStringList{QStringLiteral("leaving:one"), QStringLiteral("one"), QStringLiteral("two")}));
}

QTEST_GUILESS_MAIN(TestStatusHub)
#include "test_statushub.moc"

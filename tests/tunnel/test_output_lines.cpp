// The tunnel client's output arrives in reads cut anywhere; the runner puts
// it back into the lines the client wrote, once, for the live marks, the
// console and the log.
#include "tunnel/OutputLines.h"

#include <QTest>

using namespace quillon;

class TestOutputLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void piecesBecomeLines_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("rest");
        QTest::newRow("two lines in one read")
            << QStringList{QStringLiteral("[a] start proxy success\n[b] start proxy success\n")}
            << QStringList{QStringLiteral("[a] start proxy success"),
                           QStringLiteral("[b] start proxy success")}
            << QString();
        QTest::newRow("one line over three reads")
            << QStringList{QStringLiteral("[a] sta"), QStringLiteral("rt proxy "),
                           QStringLiteral("success\n")}
            << QStringList{QStringLiteral("[a] start proxy success")} << QString();
        QTest::newRow("CR LF cut between CR and LF")
            << QStringList{QStringLiteral("登录成功\r"), QStringLiteral("\nnext\r\n")}
            << QStringList{QStringLiteral("登录成功"), QStringLiteral("next")} << QString();
        QTest::newRow("empty lines left out") << QStringList{QStringLiteral("\n\r\none\n\n")}
                                              << QStringList{QStringLiteral("one")} << QString();
        QTest::newRow("unfinished last line stays the rest")
            << QStringList{QStringLiteral("one\ntw"), QStringLiteral("o")}
            << QStringList{QStringLiteral("one")} << QStringLiteral("two");
    }
    void piecesBecomeLines()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, expected);
        QFETCH(QString, rest);
        OutputLines cutter;
        QStringList got;
        for (const QString& piece : pieces) {
            for (const OutputLine& line : cutter.Feed(piece)) {
                QVERIFY(line.whole);
                got << line.text;
            }
        }
        QCOMPARE(got, expected);
        const OutputLine last = cutter.TakeRest();
        QCOMPARE(last.text, rest);
        QVERIFY(last.whole);
        QCOMPARE(cutter.TakeRest().text, QString());
    }

    // A line that never ends comes out in bounded parts, each marked as no
    // whole line, so nothing reads meaning into a tail that merely ends like
    // a line of the client's; the next line is whole again.
    void endlessLineComesOutInMarkedParts()
    {
        OutputLines cutter;
        const QString endless(OutputLines::MaxPendingLine * 2 + 10, QLatin1Char('x'));
        const QList<OutputLine> parts = cutter.Feed(endless);
        const QString part(OutputLines::MaxPendingLine, QLatin1Char('x'));
        QCOMPARE(parts, (QList<OutputLine>{{part, false}, {part, false}}));
        const QList<OutputLine> more =
            cutter.Feed(QStringLiteral("[a] start error: x\n[b] start proxy success\n"));
        QCOMPARE(more, (QList<OutputLine>{
                           {QString(10, QLatin1Char('x')) + QStringLiteral("[a] start error: x"), false},
                           {QStringLiteral("[b] start proxy success"), true}}));
        cutter.Feed(endless);
        QCOMPARE(cutter.TakeRest(), (OutputLine{QString(10, QLatin1Char('x')), false}));
    }
};

QTEST_MAIN(TestOutputLines)
#include "test_output_lines.moc"

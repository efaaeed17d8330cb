// quillond's journal: the tunnel client's output arrives in reads cut
// anywhere and leaves as one time-stamped line per line the client wrote.
#include "daemon/ConsoleLog.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdio>

using namespace quillon;

namespace {

// What the log wrote, each line without its time stamp; empty when a line
// lacks the stamp.
QStringList WrittenLines(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, qsizetype(n));
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!stamp.match(line).hasMatch())
            return {};
        lines << line.mid(20);
    }
    return lines;
}

} // namespace

class TestConsoleLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientOutputBecomesItsLines_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two lines in one read")
            << QStringList{QStringLiteral("[a] start proxy success\n[b] start proxy success\n")}
            << QStringList{QStringLiteral("[a] start proxy success"),
                           QStringLiteral("[b] start proxy success")};
        QTest::newRow("one line over three reads")
            << QStringList{QStringLiteral("[a] sta"), QStringLiteral("rt proxy "),
                           QStringLiteral("success\n")}
            << QStringList{QStringLiteral("[a] start proxy success")};
        QTest::newRow("CR LF cut between CR and LF")
            << QStringList{QStringLiteral("登录成功\r"), QStringLiteral("\nnext\r\n")}
            << QStringList{QStringLiteral("登录成功"), QStringLiteral("next")};
        QTest::newRow("empty lines left out")
            << QStringList{QStringLiteral("\n\r\none\n\n")} << QStringList{QStringLiteral("one")};
        QTest::newRow("unfinished line written before a message")
            << QStringList{QStringLiteral("half"), QStringLiteral("@message")}
            << QStringList{QStringLiteral("half"), QStringLiteral("message")};
    }
    void clientOutputBecomesItsLines()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, expected);
        std::FILE* f = std::tmpfile();
        QVERIFY(f);
        {
            ConsoleLog log(f);
            for (const QString& piece : pieces) {
                if (piece.startsWith(QLatin1Char('@')))
                    log.Line(piece.mid(1));
                else
                    log.ClientOutput(piece);
            }
        }
        const QStringList written = WrittenLines(f);
        std::fclose(f);
        QCOMPARE(written, expected);
    }

    void endlessLineIsWrittenInBoundedParts()
    {
        std::FILE* f = std::tmpfile();
        QVERIFY(f);
        ConsoleLog log(f);
        const QString endless(ConsoleLog::MaxPendingLine * 2 + 10, QLatin1Char('x'));
        log.ClientOutput(endless);
        // Two full parts are out; the rest waits for its end.
        QCOMPARE(WrittenLines(f), (QStringList{QString(ConsoleLog::MaxPendingLine, QLatin1Char('x')),
                                               QString(ConsoleLog::MaxPendingLine, QLatin1Char('x'))}));
        log.Flush();
        QCOMPARE(WrittenLines(f).size(), 3);
        QCOMPARE(WrittenLines(f).last(), QString(10, QLatin1Char('x')));
        std::fclose(f);
    }
};

QTEST_MAIN(TestConsoleLog)
#include "test_console_log.moc"

// quillond's journal: every text leaves as one time-stamped line, whatever
// line breaks it holds.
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
    // Flushing first pushes any buffered log output into the file, and rewinding makes the read
    // start at the first byte instead of at the end where writing stopped.
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buf[4096];
    size_t n;
    // Reads in 4096-byte chunks until fread returns 0, which covers both end of file and a read
    // error.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, qsizetype(n));
    // The stamp is ten date characters, a space, eight time characters and a trailing space: 10 +
    // 1 + 8 + 1 = 20, which is why each line is cut with mid(20).
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    // SkipEmptyParts drops the empty piece after the final newline, so one written line gives one
    // entry.
    for (const QString& line : QString::fromUtf8(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A single unstamped line empties the whole result, so the comparison fails rather than
        // passing on the stamped lines alone.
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
    void eachTextIsOneStampedLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("[a] start proxy success")
                               << QStringLiteral("[a] start proxy success");
        // A CR LF pair must become one space, not two.
        QTest::newRow("CR LF inside") << QStringLiteral("无法连接NAT服务！\r\n127.0.0.1:7000")
                                      << QStringLiteral("无法连接NAT服务！ 127.0.0.1:7000");
        // A lone CR and a lone LF must each become a space.
        QTest::newRow("CR and LF alone") << QStringLiteral("a\rb\nc") << QStringLiteral("a b c");
    }
    void eachTextIsOneStampedLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        std::FILE* f = std::tmpfile();
        QVERIFY(f);
        ConsoleLog(f).Line(text);
        const QStringList written = WrittenLines(f);
        std::fclose(f);
        // Comparing against a one-element list also requires that exactly one line was written.
        QCOMPARE(written, QStringList{expected});
    }
};

QTEST_MAIN(TestConsoleLog)
#include "test_console_log.moc"

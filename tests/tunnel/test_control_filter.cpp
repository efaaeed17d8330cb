// Terminal control removed from child output: tricky inputs, real frpc lines,
// and every place where a read can cut them.
#include "tunnel/ControlSequenceFilter.h"

#include <QByteArray>
#include <QTest>

#include <algorithm>

using namespace quillon;

namespace {

// Filters input as reads ending at the given offsets would deliver it.
QByteArray filterInReads(const QByteArray& input, const QList<qsizetype>& cuts)
{
    // A new filter for each call, so state from an unfinished sequence carries from one read to
    // the next within one input but never between inputs.
    ControlSequenceFilter filter;
    QByteArray out;
    qsizetype from = 0;
    // The input's size is added as the last end so the final read runs to the end. For a 5-byte
    // input with cuts {2}, the reads are [0,2) and [2,5); with no cuts there is one read of all 5
    // bytes.
    QList<qsizetype> ends = cuts;
    ends << input.size();
    for (const qsizetype end : ends) {
        QByteArray read = input.mid(from, end - from);
        // Filter works in place on the read's buffer; truncating to the count it returns keeps
        // only the bytes it reports as kept at the front.
        read.truncate(qsizetype(filter.Filter(read.data(), std::size_t(read.size()))));
        out += read;
        from = end;
    }
    return out;
}

// The text the runner publishes from filtered bytes.
QString decoded(const QByteArray& bytes)
{
    // Tests compare this decoded text, not raw bytes, so a row passes whether a control is dropped
    // by Filter or by DecodeText.
    return ControlSequenceFilter::DecodeText(bytes.constData(), bytes.size());
}

} // namespace

// Each check feeds bytes through the filter the way a child's pipe delivers them, often split at
// awkward offsets.
class TestControlFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs raw child output with the bytes that should remain once filtered and decoded.
    void removesControlKeepsText_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        // What frp v0.16.1 wrote into the pipe, byte for byte.
        QTest::newRow("frpc login success")
            << QByteArray("2026/12/13 04:01:49 \x1b[1;34m[I] [control.go:240] [ee8e0267cdc683d4] login to "
                          "server success, "
                          "get run id [ee8e0267cdc683d4], server udp port [0]\x1b[0m\n")
            << QByteArray(
                   "2026/12/13 04:01:49 [I] [control.go:240] [ee8e0267cdc683d4] login to server success, "
                   "get run id [ee8e0267cdc683d4], server udp port [0]\n");
        QTest::newRow("frpc proxy success")
            << QByteArray("2026/12/13 04:01:49 \x1b[1;34m[I] [control.go:165] [ee8e0267cdc683d4] [alice_web] "
                          "start proxy "
                          "success\x1b[0m\n")
            << QByteArray("2026/12/13 04:01:49 [I] [control.go:165] [ee8e0267cdc683d4] [alice_web] start "
                          "proxy success\n");
        QTest::newRow("frpc refused login, two lines")
            << QByteArray(
                   "2026/12/13 04:01:59 \x1b[1;31m[E] [control.go:230] authorization failed\x1b[0m\n"
                   "2026/12/13 04:01:59 \x1b[1;33m[W] [control.go:109] login to server failed: authorization "
                   "failed\x1b[0m\n")
            << QByteArray(
                   "2026/12/13 04:01:59 [E] [control.go:230] authorization failed\n"
                   "2026/12/13 04:01:59 [W] [control.go:109] login to server failed: authorization failed\n");

        QTest::newRow("plain text") << QByteArray("no control here\r\n") << QByteArray("no control here\r\n");
        QTest::newRow("tab, lf, cr stay") << QByteArray("a\tb\nc\rd") << QByteArray("a\tb\nc\rd");
        // DEL (0x7f) stays in the expected bytes, so it is not treated as a C0 control to remove.
        QTest::newRow("other C0 go") << QByteArray("a\x01\x07\x08\x0b\x0c\x7f"
                                                   "b",
                                                   8)
                                     << QByteArray("a\x7f"
                                                   "b");
        // The explicit length is needed because the literal holds a NUL, where the const char*
        // constructor would stop.
        QTest::newRow("NUL goes") << QByteArray("a\0b", 3) << QByteArray("ab");
        QTest::newRow("CSI without parameters") << QByteArray("\x1b[mx") << QByteArray("x");
        QTest::newRow("CSI with intermediate byte") << QByteArray("a\x1b[1 qb") << QByteArray("ab");
        QTest::newRow("CSI private parameters")
            << QByteArray("\x1b[?25lhidden\x1b[?25h") << QByteArray("hidden");
        QTest::newRow("cursor and erase")
            << QByteArray("\x1b[2K\x1b[1Gprogress 50%") << QByteArray("progress 50%");
        QTest::newRow("final byte is a letter, next text stays")
            << QByteArray("\x1b[31mred") << QByteArray("red");
        QTest::newRow("lone ESC goes, the rest stays") << QByteArray("a\x1b\nb") << QByteArray("a\nb");
        QTest::newRow("lone ESC before UTF-8")
            << QByteArray("a\x1b\xe4\xbd\xa0") << QByteArray("a\xe4\xbd\xa0");
        // The first ESC is dropped when a second ESC starts a new sequence, which the CSI then
        // completes.
        QTest::newRow("ESC ESC [ m") << QByteArray("\x1b\x1b[mz") << QByteArray("z");
        // ESC, intermediate bytes, one final byte.
        QTest::newRow("ESC ( B: character set") << QByteArray("\x1b(Bx") << QByteArray("x");
        QTest::newRow("ESC 7: save cursor") << QByteArray("a\x1b"
                                                          "7b\x1b"
                                                          "8c")
                                            << QByteArray("abc");
        QTest::newRow("ESC c: reset") << QByteArray("a\x1b"
                                                    "cb")
                                      << QByteArray("ab");
        QTest::newRow("ESC with two intermediates") << QByteArray("a\x1b$(Bb") << QByteArray("ab");
        // An unfinished escape ends at the line break, and the break itself stays as text.
        QTest::newRow("line break ends an unfinished escape")
            << QByteArray("a\x1b(\nb") << QByteArray("a\nb");
        // Control strings up to BEL or ST.
        QTest::newRow("OSC title ended by BEL") << QByteArray("\x1b]0;title\x07x") << QByteArray("x");
        QTest::newRow("OSC title ended by ST") << QByteArray("\x1b]0;title\x1b\\x") << QByteArray("x");
        // Inside a control string even a line break is swallowed until the BEL, unlike a CSI or
        // plain escape, which a line break ends.
        QTest::newRow("OSC with UTF-8 and a line break")
            << QByteArray("a\x1b]2;\xe6\xa0\x87\xe9\xa2\x98\nz\x07"
                          "b")
            << QByteArray("ab");
        QTest::newRow("OSC hyperlink around text")
            << QByteArray("\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\.") << QByteArray("link.");
        QTest::newRow("DCS") << QByteArray("a\x1bP1$r0m\x1b\\b") << QByteArray("ab");
        QTest::newRow("APC") << QByteArray("a\x1b_Gf=100;AAAA\x1b\\b") << QByteArray("ab");
        QTest::newRow("ESC inside a string starts a new sequence")
            << QByteArray("a\x1b]0;t\x1b[31mb") << QByteArray("ab");
        // ESC ] followed by exactly MaxStringLength bytes hides all of them; once the cap is
        // reached the string is given up and what follows shows again.
        QTest::newRow("unterminated string ends at the cap")
            << QByteArray("\x1b]") + QByteArray(int(ControlSequenceFilter::MaxStringLength), 'x') + "visible"
            << QByteArray("visible");
        // C1 controls are characters once decoded: they go too.
        QTest::newRow("C1 CSI U+009B") << QByteArray("a\xc2\x9b"
                                                     "31mb")
                                       << QByteArray("a31mb");
        QTest::newRow("C1 NEL and ST") << QByteArray("a\xc2\x85\xc2\x9c"
                                                     "b")
                                       << QByteArray("ab");
        QTest::newRow("U+00A0 stays") << QByteArray("a\xc2\xa0"
                                                    "b")
                                      << QByteArray("a\xc2\xa0"
                                                    "b");
        // The unfinished CSI's parameters "12" are dropped, but the newline that ended it is kept.
        QTest::newRow("line break ends an unfinished CSI")
            << QByteArray("\x1b[12\nnext") << QByteArray("\nnext");
        QTest::newRow("ESC ends an unfinished CSI") << QByteArray("\x1b[1\x1b[0mok") << QByteArray("ok");
        QTest::newRow("UTF-8 ends an unfinished CSI")
            << QByteArray("\x1b[1\xe4\xbd\xa0") << QByteArray("\xe4\xbd\xa0");
        QTest::newRow("UTF-8 around a CSI")
            << QByteArray("\xe4\xbd\xa0\x1b[0m\xe5\xa5\xbd") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd");
        // Invalid bytes are passed through; both sides go through UTF-8 decoding, so their
        // replacement characters match.
        QTest::newRow("invalid UTF-8 stays for the decoder")
            << QByteArray("\xff\xfe\x1b[0m\xc3") << QByteArray("\xff\xfe\xc3");
        QTest::newRow("ESC at the very end") << QByteArray("x\x1b") << QByteArray("x");
        QTest::newRow("only control") << QByteArray("\x1b[0m\x1b[1;31m\x01") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    // Each row runs three ways: one read, every possible split into two reads, and one byte per
    // read.
    void removesControlKeepsText()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const QString text = QString::fromUtf8(expected);
        QCOMPARE(decoded(filterInReads(input, {})), text);
        // The same whatever two reads the input came in.
        for (qsizetype cut = 0; cut <= input.size(); ++cut)
            QVERIFY2(decoded(filterInReads(input, {cut})) == text, qPrintable(QString::number(cut)));
        // And byte by byte.
        QList<qsizetype> everyByte;
        // Cuts 1 to size−1 give size one-byte reads; an empty input gets no cuts and a single
        // empty read.
        for (qsizetype i = 1; i < input.size(); ++i)
            everyByte << i;
        QCOMPARE(decoded(filterInReads(input, everyByte)), text);
    }

    void junkKeepsEveryPrintableByteAndNoControl()
    {
        // Binary junk: every byte value, many times over, in odd-sized reads.
        QByteArray junk;
        // Since 37 is odd, b*37 mod 256 is a permutation, so each round of 256 holds every byte
        // value once; 64 rounds give 16384 bytes. For example, round 0, b = 1 gives 0x25.
        for (int round = 0; round < 64; ++round)
            for (int b = 0; b < 256; ++b)
                junk += char((b * 37 + round * 11) & 0xFF);
        QList<qsizetype> cuts;
        // Reads are 7 bytes first, then 1021 bytes each, with a shorter last read, so cuts fall at
        // offsets that shift against the 256-byte pattern.
        for (qsizetype i = 7; i < junk.size(); i += 1021)
            cuts << i;
        const QByteArray out = filterInReads(junk, cuts);
        // The filter only removes bytes; it never adds any.
        QVERIFY(out.size() <= junk.size());
        for (const char c : out) {
            const auto u = static_cast<unsigned char>(c);
            // The raw output keeps no byte below 0x20 other than TAB, LF and CR; DEL and high
            // bytes pass this check.
            QVERIFY2(u >= 0x20 || u == '\t' || u == '\n' || u == '\r', qPrintable(QString::number(u)));
        }
        // Without ESC nothing opens a sequence: every byte from 0x80 up stays.
        QByteArray noEscape = junk;
        // Removing every ESC byte leaves nothing that can open a sequence.
        noEscape.replace('\x1b', "");
        const auto high = [](const QByteArray& a) {
            return std::count_if(a.begin(), a.end(),
                                 [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        };
        // Equal counts show that Filter itself drops no byte from 0x80 up once ESC is gone.
        QCOMPARE(high(filterInReads(noEscape, cuts)), high(noEscape));
    }

    // A string that never ends hides no more than its cap, however the
    // output is cut into reads.
    void unterminatedStringHidesAtMostItsCap()
    {
        // After "\x1b]0;" come 20000 y's and no terminator, so the string never ends.
        const QByteArray text(20000, 'y');
        const QByteArray input = QByteArray("\x1b]0;") + text;
        QList<qsizetype> cuts;
        // Cuts start at 3, inside "0;", and repeat every 997 bytes, so the cap is counted across
        // many reads.
        for (qsizetype i = 3; i < input.size(); i += 997)
            cuts << i;
        const QByteArray out = filterInReads(input, cuts);
        // The input is 20004 bytes. ESC ] and the next MaxStringLength bytes ("0;" and the first
        // y's) are hidden, leaving 20002 − MaxStringLength bytes.
        QCOMPARE(out.size(), qsizetype(input.size() - 2 - qsizetype(ControlSequenceFilter::MaxStringLength)));
        // Only y's remain, so "0;" was counted inside the cap and hidden with it.
        QVERIFY(out.count('y') == out.size());
    }

    void resetForgetsASequenceInProgress()
    {
        ControlSequenceFilter filter;
        QByteArray first("x\x1b[1");
        // Only "x" is kept; "\x1b[1" leaves a CSI waiting for its final byte.
        QCOMPARE(filter.Filter(first.data(), std::size_t(first.size())), std::size_t(1));
        filter.Reset();
        QByteArray second("2m");
        // After Reset, "2m" is plain text and both bytes stay; without Reset, "m" would end the
        // pending CSI and the count would be 0.
        QCOMPARE(filter.Filter(second.data(), std::size_t(second.size())), std::size_t(2));
    }
};

// The filter needs no widgets, so a GUI-less application runs the tests.
QTEST_GUILESS_MAIN(TestControlFilter)
#include "test_control_filter.moc"

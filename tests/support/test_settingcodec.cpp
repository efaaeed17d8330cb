/*
 * EncodeSetting applies three Base64 steps so that settings values are stored as single-line ASCII
 * text, and DecodeSetting reverses it. A single Base64EncodeStep breaks its output with CRLF after
 * every 76 characters. Base64DecodeStep skips any character outside the alphabet, so the full
 * decoding accepts any input without failing.
 */
#include "support/SettingCodec.h"

#include <QTest>

using namespace quillon;

class TestSettingCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodeSteps();
    void roundTrip_data();
    void roundTrip();
    void decodeSkipsForeignCharacters_data();
    void decodeSkipsForeignCharacters();
};

void TestSettingCodec::encodeSteps()
{
    // The chain abc, YWJj, WVdKag==, V1ZkS2FnPT0= shows that EncodeSetting equals three plain
    // steps for a short value.
    QCOMPARE(Base64EncodeStep(QStringLiteral("abc")), QStringLiteral("YWJj"));
    QCOMPARE(Base64EncodeStep(QStringLiteral("YWJj")), QStringLiteral("WVdKag=="));
    QCOMPARE(EncodeSetting(QStringLiteral("abc")), QStringLiteral("V1ZkS2FnPT0="));
    QCOMPARE(EncodeSetting(QString()), QString());
    // One step breaks its output after every 76 characters.
    const QString longStep = Base64EncodeStep(QString(100, QLatin1Char('x')));
    QCOMPARE(longStep.indexOf(QStringLiteral("\r\n")), 76);
    QVERIFY(!longStep.endsWith(QStringLiteral("\r\n")));
}

void TestSettingCodec::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exactFormIsOneLine");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("ascii") << QStringLiteral("alice") << true;
    QTest::newRow("chinese") << QStringLiteral("张三的帐号") << true;
    // 30 bytes grow to 40, then 56, then 76 characters, which still fits one line. 31 bytes grow
    // to 44, 60 and then 80, so the plain three-step form would break.
    QTest::newRow("30 bytes") << QString(30, QLatin1Char('n')) << true;
    QTest::newRow("31 bytes") << QString(31, QLatin1Char('n')) << false;
    QTest::newRow("long chinese") << QString(40, QChar(0x7528)) << false;
}

void TestSettingCodec::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(bool, exactFormIsOneLine);
    const QString encoded = EncodeSetting(text);
    // Even when the three-step form contains CRLF, the encoded value holds no line feed and no
    // non-ASCII character, so it fits on one INI line.
    QVERIFY(!encoded.contains(QLatin1Char('\n')));
    for (QChar c : encoded)
        QVERIFY(c.unicode() < 128);
    QCOMPARE(DecodeSetting(encoded), text);
    const QString threeSteps = Base64EncodeStep(Base64EncodeStep(Base64EncodeStep(text)));
    if (exactFormIsOneLine) {
        QCOMPARE(encoded, threeSteps);
        QVERIFY(encoded.size() <= 76);
    } else {
        QVERIFY(threeSteps.contains(QStringLiteral("\r\n")));
    }
}

void TestSettingCodec::decodeSkipsForeignCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("decodedOnce");
    // Line breaks, an inner = sign and other stray characters are all skipped. A trailing group of
    // two characters still yields one byte (YWJjZA gives abcd), while a single character yields
    // nothing.
    QTest::newRow("line breaks") << QStringLiteral("YW\r\nJj") << QStringLiteral("abc");
    QTest::newRow("inner padding") << QStringLiteral("YW=Jj") << QStringLiteral("abc");
    QTest::newRow("garbage") << QStringLiteral("*Y#W J!j") << QStringLiteral("abc");
    QTest::newRow("incomplete group") << QStringLiteral("YWJjZA") << QStringLiteral("abcd");
    QTest::newRow("lone character") << QStringLiteral("Y") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestSettingCodec::decodeSkipsForeignCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, decodedOnce);
    QCOMPARE(Base64DecodeStep(input), decodedOnce);
    // Whatever the input, the full decoding never fails.
    DecodeSetting(input);
}

QTEST_GUILESS_MAIN(TestSettingCodec)
#include "test_settingcodec.moc"

// The integer syntax the port field of the mapping dialog and the relay port
// accept: leading blanks, optional sign, decimal or $/0x hexadecimal digits.
#include "support/StrToInt.h"

#include <QTest>

using namespace quillon;

// Table-driven check of TryStrToInt: each row gives the text, whether parsing should succeed, and
// the value expected on success.
class TestStrToInt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Failures include a prefix or sign with no digits, anything after the digits (even a blank),
    // non-ASCII digits and values outside the int range. Hex is read as a 32-bit pattern, so
    // "$FFFFFFFF" gives -1 while decimal "2147483648" fails.
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "8080" << true << 8080;
        QTest::newRow("leading zeros") << "00080" << true << 80;
        QTest::newRow("plus sign") << "+80" << true << 80;
        QTest::newRow("minus sign") << "-5" << true << -5;
        QTest::newRow("dollar hex") << "$50" << true << 0x50;
        QTest::newRow("dollar hex letters") << "$fFfF" << true << 0xFFFF;
        QTest::newRow("0x hex") << "0x1F90" << true << 8080;
        QTest::newRow("0X hex") << "0X10" << true << 16;
        QTest::newRow("x hex") << "x10" << true << 16;
        QTest::newRow("signed hex") << "-$10" << true << -16;
        QTest::newRow("leading blanks") << "  42" << true << 42;
        QTest::newRow("int max") << "2147483647" << true << 2147483647;
        // -2147483647 - 1 spells the int minimum without writing a literal that is itself out of
        // int range.
        QTest::newRow("int min") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("hex wraps") << "$FFFFFFFF" << true << -1;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("sign only") << "+" << false << 0;
        QTest::newRow("prefix only") << "$" << false << 0;
        QTest::newRow("0x only") << "0x" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("trailing blank") << "80 " << false << 0;
        QTest::newRow("trailing junk") << "80a" << false << 0;
        QTest::newRow("hex digit in decimal") << "8f" << false << 0;
        QTest::newRow("decimal overflow") << "2147483648" << false << 0;
        QTest::newRow("hex overflow") << "$100000000" << false << 0;
        QTest::newRow("double sign") << "+-1" << false << 0;
        QTest::newRow("fullwidth digit") << QStringLiteral("８０") << false << 0;
        QTest::newRow("decimal point") << "80.0" << false << 0;
    }
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // 12345 is in no successful row, so finding it after a failure shows TryStrToInt left its
        // output untouched.
        int result = 12345;
        QCOMPARE(TryStrToInt(text, result), ok);
        QCOMPARE(result, ok ? value : 12345);
    }
};

// QTEST_APPLESS_MAIN creates no application object; the parser needs no event loop.
QTEST_APPLESS_MAIN(TestStrToInt)
#include "test_strtoint.moc"

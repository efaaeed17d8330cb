// Address decryption against vectors made with an independent DES
// implementation (tests/data/update/des_vectors.tsv) and the edge cases of the
// address format.
#include "update/HexDesDecrypt.h"

#include <QFile>
#include <QTest>

using namespace quillon;

// Table-driven checks of HexDesDecrypt and HexToInt, including the HexStringError raised for text
// that is not hex.
class TestHexDesDecrypt : public QObject
{
    Q_OBJECT

    struct Vector
    {
        QString name, key, cipher;
        QByteArray plain;
    };
    // Parses the vector file: blank lines and lines starting with '#' are skipped, and each other
    // line holds name, key, cipher text and hex plain text, separated by tabs. A missing file
    // aborts the run.
    static QList<Vector> vectors()
    {
        QFile f(QStringLiteral(QUILLON_TEST_DATA "/update/des_vectors.tsv"));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("missing des_vectors.tsv");
        QList<Vector> out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> cols = line.split('\t');
            out.append({QString::fromUtf8(cols[0]), QString::fromUtf8(cols[1]), QString::fromLatin1(cols[2]),
                        QByteArray::fromHex(cols[3])});
        }
        return out;
    }
    // Reloads the file on each call and aborts when no vector has that name.
    static QString vector(const char* name)
    {
        for (const Vector& v : vectors())
            if (v.name == QLatin1String(name))
                return v.cipher;
        qFatal("no vector %s", name);
    }

private Q_SLOTS:
    void decrypt_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QList<Vector> all = vectors();
        // Guards against a truncated data file.
        QVERIFY(all.size() >= 7);
        for (const Vector& v : all)
            QTest::newRow(qPrintable(v.name)) << v.cipher << v.key << QString::fromLatin1(v.plain);

        // The rows below reuse the vector that the rows expect to decrypt to url, varying only the
        // cipher text or the key.
        const QString full = vector("pkcs5 full pad block");
        const QString url = QStringLiteral("http://127.0.0.1:8080/files/quillon.json");
        QTest::newRow("lower-case digits") << full.toLower() << QStringLiteral("740398") << url;
        // A single trailing hex digit is less than a byte and is dropped.
        QTest::newRow("odd digit ignored") << full + QLatin1Char('7') << QStringLiteral("740398") << url;
        // Three extra bytes do not make a block and are dropped.
        QTest::newRow("partial block ignored")
            << full + QStringLiteral("0A0B0C") << QStringLiteral("740398") << url;
        // "740398" is the six key bytes followed by two zero bytes: the same
        // cipher under a key with explicit zero bytes decrypts alike.
        QTest::newRow("six-byte key zero filled")
            << full << QStringLiteral("740398") + QChar(0) + QChar(0) << url;
        // '8' and '9' differ only in the low (parity) bit, which DES ignores.
        QTest::newRow("parity bits ignored") << full << QStringLiteral("740399") << url;
        // Empty input gives an empty result, not an error.
        QTest::newRow("empty text") << QString() << QStringLiteral("740398") << QString();
        // The last 16 hex digits are eight bytes, one DES block; the row expects them to decrypt
        // to nothing.
        QTest::newRow("single block of padding only")
            << full.right(16) << QStringLiteral("740398") << QString();
    }
    void decrypt()
    {
        QFETCH(QString, cipher);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(HexDesDecrypt(cipher, key), expected);
    }

    void wrongKeyDoesNotDecrypt()
    {
        const QString url = QStringLiteral("http://127.0.0.1:8080/files/quillon.json");
        // Only inequality is required: a wrong key may yield any text, but not the url.
        QVERIFY(HexDesDecrypt(vector("pkcs5 full pad block"), QStringLiteral("740498")) != url);
    }

    void notHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letter g") << QStringLiteral("0g");
        QTest::newRow("blank") << QStringLiteral("12 4");
        // Puts a '-' at position 10 of an otherwise valid cipher text.
        QTest::newRow("sign") << vector("pkcs5 full pad block").replace(10, 1, QLatin1Char('-'));
        // Unicode full-width digits are refused; only ASCII hex digits count.
        QTest::newRow("full-width digit") << QStringLiteral("１２");
    }
    void notHex()
    {
        QFETCH(QString, text);
        try {
            HexDesDecrypt(text, QStringLiteral("740398"));
            // Reached only when nothing was thrown; an exception of another type would escape the
            // slot and fail it.
            QFAIL("no error raised");
        } catch (const HexStringError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Error: not a Hex String"));
        }
    }

    void hexToInt_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("mixed case") << QStringLiteral("fF") << true << 255;
        QTest::newRow("leading zero") << QStringLiteral("0a") << true << 10;
        QTest::newRow("empty") << QString() << true << 0;
        QTest::newRow("not a digit") << QStringLiteral("x1") << false << 0;
        // With the rows below: the value must fit a signed int, and leading zeros do not count
        // against the length, so eleven digits giving 1 pass while 80000000 is one too large.
        QTest::newRow("largest int") << QStringLiteral("7fffffff") << true << 0x7fffffff;
        QTest::newRow("leading zeros, many digits") << QStringLiteral("00000000001") << true << 1;
        QTest::newRow("above int") << QStringLiteral("80000000") << false << 0;
        QTest::newRow("nine digits") << QStringLiteral("123456789") << false << 0;
        QTest::newRow("many digits") << QStringLiteral("ffffffffffffffffffff") << false << 0;
    }
    void hexToInt()
    {
        QFETCH(QString, digits);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid)
            QCOMPARE(HexToInt(digits), value);
        else
            QVERIFY_THROWS_EXCEPTION(HexStringError, HexToInt(digits));
    }
};

// Runs the slots under a non-GUI application object.
QTEST_GUILESS_MAIN(TestHexDesDecrypt)
#include "test_hex_des_decrypt.moc"

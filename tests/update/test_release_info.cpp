// The signed information file: the fixture was signed with OpenSSL over the
// canonical form, so these cases check our format and our Nettle use against
// an independent implementation.
#include "update/ReleaseInfo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quillon;

namespace {

// Reads a fixture from the update test data folder and aborts the run when it is missing.
QByteArray readData(const char* name)
{
    QFile f(QStringLiteral(QUILLON_TEST_DATA "/update/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing %s", name);
    return f.readAll();
}

QByteArray testKeyLine(int index)
{
    QList<QByteArray> lines;
    for (const QByteArray& l : readData("release_testkey.txt").split('\n'))
        if (!l.isEmpty() && !l.startsWith('#'))
            lines.append(l);
    return QByteArray::fromHex(lines.value(index));
}

// Parses the signed fixture, lets edit change the object and writes it out again. QJsonDocument
// reformats the text, so any case that expects a valid signature shows that verification works on
// the canonical form, not on the file's bytes.
QByteArray edited(const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject root = QJsonDocument::fromJson(readData("release_signed.json")).object();
    edit(root);
    return QJsonDocument(root).toJson();
}

void editFile(QJsonObject& root, int index, const QString& key, const QJsonValue& value)
{
    // Qt JSON arrays and objects are values: the array and the entry are copies, so each level
    // must be written back, inner first, or the edit is lost.
    QJsonArray files = root[QStringLiteral("files")].toArray();
    QJsonObject f = files[index].toObject();
    f[key] = value;
    files[index] = f;
    root[QStringLiteral("files")] = files;
}

} // namespace

class TestReleaseInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fixtureVerifies()
    {
        const auto info = ReleaseInfo::Parse(readData("release_signed.json"));
        QVERIFY(info);
        // The parsed fixture must rebuild byte for byte the canonical text that OpenSSL signed.
        QCOMPARE(info->CanonicalForm(), readData("release_canonical.txt"));
        QVERIFY(info->Verify(testKeyLine(1)));
        // Deriving the public key from the private one ties the two key lines together.
        QCOMPARE(Ed25519PublicKey(testKeyLine(0)), testKeyLine(1));
        // Ed25519 is deterministic: our signature equals OpenSSL's.
        ReleaseInfo resigned = *info;
        // Signing the copy replaces only its signature; the original keeps the fixture's.
        resigned.Sign(testKeyLine(0));
        QCOMPARE(resigned.signature, info->signature);
        // And survives a round trip through the file.
        const auto again = ReleaseInfo::Parse(resigned.ToJson());
        QVERIFY(again && again->Verify(testKeyLine(1)));
    }

    void changesBreakTheSignature_data()
    {
        // Each row changes one signed detail but stays well formed, so Parse still succeeds and
        // only Verify can catch the change.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("newer date") << edited(
            [](QJsonObject& r) { r[QStringLiteral("versionDate")] = "06/06/2019"; });
        QTest::newRow("other digest") << edited(
            [](QJsonObject& r) { editFile(r, 0, QStringLiteral("sha256"), QString(64, QLatin1Char('a'))); });
        QTest::newRow("other size") << edited(
            [](QJsonObject& r) { editFile(r, 0, QStringLiteral("size"), 21); });
        QTest::newRow("other name") << edited(
            [](QJsonObject& r) { editFile(r, 1, QStringLiteral("name"), "quillon2"); });
        QTest::newRow("file dropped") << edited([](QJsonObject& r) {
            QJsonArray files = r[QStringLiteral("files")].toArray();
            files.removeLast();
            r[QStringLiteral("files")] = files;
        });
        QTest::newRow("files swapped") << edited([](QJsonObject& r) {
            QJsonArray files = r[QStringLiteral("files")].toArray();
            // The order of the files is part of what is signed.
            r[QStringLiteral("files")] = QJsonArray{files[1], files[0]};
        });
        QTest::newRow("signature bit flipped") << edited([](QJsonObject& r) {
            QByteArray sig = QByteArray::fromHex(r[QStringLiteral("signature")].toString().toLatin1());
            // Flips the lowest bit of the sixth signature byte; the length is unchanged, so the
            // file still parses.
            sig[5] = char(sig[5] ^ 0x01);
            r[QStringLiteral("signature")] = QString::fromLatin1(sig.toHex());
        });
    }
    void changesBreakTheSignature()
    {
        QFETCH(QByteArray, json);
        const auto info = ReleaseInfo::Parse(json);
        QVERIFY(info);
        QVERIFY(!info->Verify(testKeyLine(1)));
    }

    void urlIsNotSigned()
    {
        // A mirror may move the files; what they are stays signed.
        const auto info = ReleaseInfo::Parse(edited(
            [](QJsonObject& r) { editFile(r, 0, QStringLiteral("url"), "http://elsewhere.invalid/q"); }));
        QVERIFY(info && info->Verify(testKeyLine(1)));
    }

    void wrongKeyRefused()
    {
        const auto info = ReleaseInfo::Parse(readData("release_signed.json"));
        QVERIFY(info);
        // Verify must return false, not throw, for a freshly generated unrelated key and for an
        // empty one.
        QVERIFY(!info->Verify(GenerateEd25519KeyPair().publicKey));
        QVERIFY(!info->Verify(QByteArray()));
        QVERIFY(!info->Verify(QByteArray(32, 0)));
    }

    void malformedRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("other format") << edited([](QJsonObject& r) { r[QStringLiteral("format")] = "v0"; });
        // Month and day need two digits each.
        QTest::newRow("one-digit month")
            << edited([](QJsonObject& r) { r[QStringLiteral("versionDate")] = "6/05/2019"; });
        // The first field is the month, so 13 is out of range.
        QTest::newRow("month 13") << edited(
            [](QJsonObject& r) { r[QStringLiteral("versionDate")] = "13/05/2019"; });
        QTest::newRow("path in name")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("name"), "../quillon"); });
        // Backslashes are checked as separators too, so they cannot climb out of the folder
        // either.
        QTest::newRow("backslash climbing out")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("name"), "..\\x.dll"); });
        QTest::newRow("drive letter")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("name"), "C:\\x"); });
        // A colon after a longer part is refused as well, not only after a one-letter drive.
        QTest::newRow("alternate data stream")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("name"), "a:b"); });
        // Relies on the fixture's first entry having this folder's name in another case, so the
        // pair collides as a file and a folder of one name.
        QTest::newRow("file and folder differing in case")
            << edited([](QJsonObject& r) { editFile(r, 1, QStringLiteral("name"), "Quillon/x.dll"); });
        QTest::newRow("hidden name") << edited(
            [](QJsonObject& r) { editFile(r, 0, QStringLiteral("name"), ".bashrc"); });
        QTest::newRow("line break in name")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("name"), "a\nb"); });
        // Sizes must be whole numbers of at least zero; the 1.5 row below fails the same way.
        QTest::newRow("negative size")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("size"), -1); });
        QTest::newRow("fractional size")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("size"), 1.5); });
        QTest::newRow("short digest")
            << edited([](QJsonObject& r) { editFile(r, 0, QStringLiteral("sha256"), "abcd"); });
        // Names are compared without case, so "QUILLON" repeats an existing entry.
        QTest::newRow("same name twice")
            << edited([](QJsonObject& r) { editFile(r, 1, QStringLiteral("name"), "QUILLON"); });
        // A release with no files is refused.
        QTest::newRow("no files") << edited(
            [](QJsonObject& r) { r[QStringLiteral("files")] = QJsonArray(); });
        // "00" decodes to a single byte, far short of a signature.
        QTest::newRow("short signature")
            << edited([](QJsonObject& r) { r[QStringLiteral("signature")] = "00"; });
    }
    void malformedRefused()
    {
        QFETCH(QByteArray, json);
        QString error;
        // Every refusal must also fill error with a reason.
        QVERIFY(!ReleaseInfo::Parse(json, &error));
        QVERIFY(!error.isEmpty());
    }

    // Names may hold folders below the program folder, and nothing that could
    // reach outside it or onto a device, on either system.
    void releaseFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("program") << QStringLiteral("quillon.exe") << true;
        QTest::newRow("plugin in a folder") << QStringLiteral("platforms/qwindows.dll") << true;
        QTest::newRow("two folders deep") << QStringLiteral("a/b/c_d-1.2") << true;
        QTest::newRow("one character") << QStringLiteral("x") << true;
        // Empty names, empty parts and trailing slashes are all refused, so every part names
        // something.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("absolute, Windows") << QStringLiteral("\\Windows\\x.dll") << false;
        QTest::newRow("drive letter") << QStringLiteral("C:/x") << false;
        QTest::newRow("climbing out") << QStringLiteral("a/../../x") << false;
        QTest::newRow("climbing out, backslash") << QStringLiteral("..\\x.dll") << false;
        // A colon would address an NTFS alternate data stream.
        QTest::newRow("stream") << QStringLiteral("quillon.exe:evil") << false;
        QTest::newRow("empty part") << QStringLiteral("a//b") << false;
        QTest::newRow("trailing slash") << QStringLiteral("a/") << false;
        // A part starting with a dot is hidden wherever it stands, not only first.
        QTest::newRow("hidden part") << QStringLiteral("a/.ssh") << false;
        // Windows drops a trailing dot, so "a." would be "a".
        QTest::newRow("trailing dot") << QStringLiteral("quillon.") << false;
        QTest::newRow("device") << QStringLiteral("NUL") << false;
        // Device names are refused whatever their case, even with an extension or inside a folder;
        // the next row shows that a longer name merely starting like a device is allowed.
        QTest::newRow("device with extension") << QStringLiteral("platforms/com1.dll") << false;
        QTest::newRow("device-like but longer") << QStringLiteral("console.dll") << true;
        // A release may not ship a name that the upgrade itself uses when moving files aside.
        QTest::newRow("where the upgrade moves aside") << QStringLiteral("quillon.exe.OLD") << false;
        QTest::newRow("blank") << QStringLiteral("a b") << false;
        QTest::newRow("non-ASCII") << QStringLiteral("升级.dll") << false;
        // Nine parts are too many, while three are allowed.
        QTest::newRow("too deep") << QStringLiteral("a/b/c/d/e/f/g/h/i") << false;
    }
    void releaseFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidReleaseFileName(name), valid);
    }

    void releaseNamesCollide_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("collide");
        QTest::newRow("same") << QStringLiteral("a.dll") << QStringLiteral("a.dll") << true;
        QTest::newRow("case only") << QStringLiteral("a.dll") << QStringLiteral("A.DLL") << true;
        // A name that equals the other's first folder collides, ignoring case.
        QTest::newRow("file is the other's folder")
            << QStringLiteral("platforms") << QStringLiteral("Platforms/q.dll") << true;
        QTest::newRow("same folder, other files")
            << QStringLiteral("platforms/a.dll") << QStringLiteral("platforms/b.dll") << false;
        // Only whole parts count: "plat" is a prefix of "platforms" but not a folder of the other
        // name.
        QTest::newRow("common prefix only")
            << QStringLiteral("plat") << QStringLiteral("platforms/q.dll") << false;
    }
    void releaseNamesCollide()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, collide);
        QCOMPARE(ReleaseNamesCollide(a, b), collide);
        // Collision must be symmetric, so each row is checked in both orders.
        QCOMPARE(ReleaseNamesCollide(b, a), collide);
    }

    void versionDatesCompareAsDates()
    {
        // As text, "12/31/2018" sorts after "01/01/2019", so this holds only if the values compare
        // as dates.
        QVERIFY(ParseVersionDate(QStringLiteral("12/31/2018")) <
                ParseVersionDate(QStringLiteral("01/01/2019")));
        QVERIFY(ParseVersionDate(QStringLiteral("03/31/2018")).isValid());
        // The year-first ISO form is refused.
        QVERIFY(!ParseVersionDate(QStringLiteral("2018-03-31")).isValid());
        // February 30 does not exist, so the date is invalid although its format matches.
        QVERIFY(!ParseVersionDate(QStringLiteral("02/30/2019")).isValid());
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestReleaseInfo)
#include "test_release_info.moc"

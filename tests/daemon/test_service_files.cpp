// The files of the machine-wide service that work the same on every system:
// its rotating log, and its password kept protected in its settings file
// (here with a stand-in for DPAPI; test_windows_service uses the real one).
#include "daemon/ProtectedPasswordFile.h"
#include "daemon/RotatingLog.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace quillon;

namespace {

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

#ifdef _WIN32
const QByteArray Eol = "\r\n";
#else
const QByteArray Eol = "\n";
#endif

QByteArray reversed(const QByteArray& in)
{
    QByteArray out = in;
    std::reverse(out.begin(), out.end());
    return out;
}

// A reversible stand-in: the bytes reversed, the entropy in front; opens only
// with the same entropy.
bool fakeProtect(const QByteArray& in, const QByteArray& entropy, QByteArray& out)
{
    out = entropy + '|' + reversed(in);
    return true;
}
bool fakeUnprotect(const QByteArray& in, const QByteArray& entropy, QByteArray& out)
{
    if (!in.startsWith(entropy + '|'))
        return false;
    const QByteArray body = in.mid(entropy.size() + 1);
    out = reversed(body);
    return true;
}

} // namespace

class TestServiceFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rotatedNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("rotated");
        QTest::newRow("log") << QStringLiteral("C:/logs/quillond.log") << 1
                             << QStringLiteral("C:/logs/quillond.1.log");
        QTest::newRow("third") << QStringLiteral("/x/quillond.log") << 3
                               << QStringLiteral("/x/quillond.3.log");
        QTest::newRow("no suffix") << QStringLiteral("/x/journal") << 2 << QStringLiteral("/x/journal.2");
    }
    void rotatedNames()
    {
        QFETCH(QString, file);
        QFETCH(int, n);
        QFETCH(QString, rotated);
        QCOMPARE(RotatingLog::Rotated(file, n), rotated);
    }

    // Lines of 9 bytes with their line break into files of at most maxBytes,
    // keep older files: which files there are and how many lines each holds.
    void rotation_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QList<int>>("linesPerFile"); // current, .1, .2, ...
        QTest::newRow("under the limit") << 3 << 4 << 2 << QList<int>{3};
        QTest::newRow("exactly full") << 4 << 4 << 2 << QList<int>{4};
        QTest::newRow("one over") << 5 << 4 << 2 << QList<int>{1, 4};
        QTest::newRow("the oldest goes") << 14 << 4 << 2 << QList<int>{2, 4, 4};
        QTest::newRow("none kept") << 6 << 4 << 0 << QList<int>{2};
    }
    void rotation()
    {
        QFETCH(int, lines);
        QFETCH(int, maxLines);
        QFETCH(int, keep);
        QFETCH(QList<int>, linesPerFile);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("quillond.log"));
        const qint64 lineBytes = 8 + Eol.size();
        {
            RotatingLog log(file, maxLines * lineBytes, keep);
            for (int i = 0; i < lines; ++i)
                log.Append(QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0')));
        }
        QStringList expected{QStringLiteral("quillond.log")};
        for (int n = 1; n < linesPerFile.size(); ++n)
            expected.append(QStringLiteral("quillond.%1.log").arg(n));
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
        // Newest last in the current file, and no line lost among those kept.
        int next = lines;
        for (int n = 0; n < linesPerFile.size(); ++n) {
            const QString name = n == 0 ? file : RotatingLog::Rotated(file, n);
            const QList<QByteArray> got = readAll(name).split('\n');
            QCOMPARE(got.size() - 1, linesPerFile[n]);
            next -= linesPerFile[n];
            QCOMPARE(got.first(), QStringLiteral("line %1").arg(next, 3, 10, QLatin1Char('0')).toUtf8() +
                                      Eol.left(Eol.size() - 1));
        }
    }

    // The password goes into the settings file only protected, opens only for
    // its account, and the remembered login reads it back like any store.
    void protectedPassword()
    {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("setting.ini"));
        IniWriteString(settings, QStringLiteral("QUILLON_SERVICES"), QStringLiteral("NatData"),
                       QStringLiteral("HostName=127.0.0.1"));
        ProtectedPasswordFile store(settings, fakeProtect, fakeUnprotect);
        RememberedLogin(settings, &store).Write(QStringLiteral("bob"), QStringLiteral("s3cret-密码"), true);

        const QByteArray bytes = readAll(settings);
        QVERIFY2(!bytes.contains("s3cret"), bytes.constData());
        QVERIFY2(!bytes.contains(RememberedLogin::PasswordKey().toUtf8() + '='), bytes.constData());
        QVERIFY2(bytes.contains("ProtectedPassword="), bytes.constData());
        const RememberedCredentials c = ReadRememberedLogin(settings, &store);
        QCOMPARE(c.userName, QStringLiteral("bob"));
        QCOMPARE(c.password, QStringLiteral("s3cret-密码"));
        QVERIFY(c.autoLogin);

        QString other;
        QCOMPARE(store.ReadPassword(QStringLiteral("alice"), other), CredentialStore::ReadResult::NotFound);
        IniWriteString(settings, RememberedLogin::Section(), ProtectedPasswordFile::Key(),
                       QStringLiteral("%%%"));
        QCOMPARE(store.ReadPassword(QStringLiteral("bob"), other), CredentialStore::ReadResult::NotFound);

        QVERIFY(RememberedLogin(settings, &store).Forget().isEmpty());
        QCOMPARE(IniReadString(settings, RememberedLogin::Section(), ProtectedPasswordFile::Key(),
                               QStringLiteral("<none>")),
                 QStringLiteral("<none>"));
        QCOMPARE(
            IniReadString(settings, QStringLiteral("QUILLON_SERVICES"), QStringLiteral("NatData"), QString()),
            QStringLiteral("HostName=127.0.0.1"));
    }

    // A password that cannot be protected is not taken.
    void unprotectablePasswordIsRefused()
    {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("setting.ini"));
        auto refuse = [](const QByteArray&, const QByteArray&, QByteArray&) { return false; };
        ProtectedPasswordFile store(settings, refuse, fakeUnprotect);
        QVERIFY(!store.WritePassword(QStringLiteral("bob"), QStringLiteral("pw")));
        QCOMPARE(readAll(settings), QByteArray("<missing>"));
    }
};

QTEST_GUILESS_MAIN(TestServiceFiles)
#include "test_service_files.moc"

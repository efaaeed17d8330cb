// The QtKeychain store against a real Secret Service (run through
// run_with_keyring.sh), and its answer on a machine without one.
#include "support/CredentialStore.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"
#include "support/SystemCredentialStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace quillon;

class TestKeychainStore : public QObject
{
    Q_OBJECT
private:
    static bool realServiceExpected() { return qEnvironmentVariableIsSet("QUILLON_WITH_KEYRING"); }

private Q_SLOTS:
    void realSecretService()
    {
        if (!realServiceExpected())
            QSKIP("runs only through run_with_keyring.sh (the keyring CTest entry)");
        if (qEnvironmentVariableIsSet("QUILLON_KEYRING_MISSING"))
            QSKIP(qPrintable(qEnvironmentVariable("QUILLON_KEYRING_MISSING")));
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus could be started");

        // A service name of its own keeps parallel runs apart.
        SystemCredentialStore store(QStringLiteral("Quillon-test-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString account = QStringLiteral("张三-user");
        if (!store.WritePassword(account, QStringLiteral("first-secret")))
            QSKIP("the Secret Service refused the write (gnome-keyring could not be unlocked here)");
        QString read;
        QCOMPARE(store.ReadPassword(account, read), CredentialStore::ReadResult::Found);
        QCOMPARE(read, QStringLiteral("first-secret"));
        QVERIFY(store.WritePassword(account, QStringLiteral("second-secret")));
        QCOMPARE(store.ReadPassword(account, read), CredentialStore::ReadResult::Found);
        QCOMPARE(read, QStringLiteral("second-secret"));
        QCOMPARE(store.ReadPassword(QStringLiteral("nobody"), read), CredentialStore::ReadResult::NotFound);

        // Through the remembered login: the file holds no password.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("setting.ini"));
        RememberedLogin(file, &store).Write(account, QStringLiteral("third-secret"), true);
        QCOMPARE(IniReadString(file, QStringLiteral("QUILLON_C"), QStringLiteral("edPASSWORD"),
                               QStringLiteral("-")),
                 QStringLiteral("-"));
        QCOMPARE(ReadRememberedLogin(file, &store).password, QStringLiteral("third-secret"));
    }

    void withoutSessionBusTheStoreIsUnavailableAtOnce()
    {
        if (realServiceExpected())
            QSKIP("a session bus is present in this run");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        SystemCredentialStore store(QStringLiteral("Quillon-test"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!store.WritePassword(QStringLiteral("u"), QStringLiteral("p")));
        QString read;
        QCOMPARE(store.ReadPassword(QStringLiteral("u"), read), CredentialStore::ReadResult::Unavailable);

        // The remembered login then keeps the password in the file.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("setting.ini"));
        RememberedLogin(file, &store).Write(QStringLiteral("u"), QStringLiteral("p-secret"), false);
        QCOMPARE(
            DecodeSetting(IniReadString(file, QStringLiteral("QUILLON_C"), QStringLiteral("edPASSWORD"), {})),
            QStringLiteral("p-secret"));
        QCOMPARE(RememberedLogin(file, &store).Read().password, QStringLiteral("p-secret"));
    }

    // A stop of the program (QCoreApplication::quit) ends the wait for the
    // store before it answers: that is no answer, never a found empty
    // password, in either run of this test.
    void readCutShortByAStopIsUnavailable()
    {
        if (!realServiceExpected()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qunsetenv("DISPLAY");
        }
        SystemCredentialStore store(QStringLiteral("Quillon-test-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces));
        store.WritePassword(QStringLiteral("u"), QStringLiteral("stored-secret"));
        auto result = CredentialStore::ReadResult::Found;
        QString read = QStringLiteral("untouched");
        QTimer::singleShot(0, this, [&] {
            // Served inside the store's wait, as a stop signal of quillond is.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
            result = store.ReadPassword(QStringLiteral("u"), read);
        });
        QCoreApplication::exec();
        QCOMPARE(result, CredentialStore::ReadResult::Unavailable);
        QCOMPARE(read, QStringLiteral("untouched"));
    }

    // The store is called in the middle of a sign-in on the GUI thread; it
    // must not dispatch that thread's timers (or any other event) while it
    // waits for the secret service, in either run of this test.
    void storeCallsDispatchNoTimers()
    {
        if (!realServiceExpected()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qunsetenv("DISPLAY");
        }
        SystemCredentialStore store(QStringLiteral("Quillon-test-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("setting.ini"));
        int fired = 0;
        QTimer due;
        due.setInterval(0);
        connect(&due, &QTimer::timeout, this, [&] { ++fired; });
        due.start();

        store.WritePassword(QStringLiteral("u"), QStringLiteral("p"));
        QString read;
        store.ReadPassword(QStringLiteral("u"), read);
        RememberedLogin(file, &store).Write(QStringLiteral("u"), QStringLiteral("p"), true);
        ReadRememberedLogin(file, &store);
        QCOMPARE(fired, 0);
        // The timer was due all along: the next pass of the event loop runs it.
        QTRY_VERIFY(fired > 0);
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "test_keychain_store.moc"

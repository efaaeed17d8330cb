// The proxies against the real quillon-backend on 127.0.0.1: every one of the
// ten methods, a wrong Basic login, a server error and a service that is down.
#include "ServiceFixture.h"
#include "common/BackendProcess.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/TQZ_CTRL_SRV_MethodsClient.h"
#include "service/TQZ_Tessel_ServerMethodsClient.h"
#include "service/TUSERVER_ServerMethodsClient.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace quillon;
using test::BackendProcess;

namespace {

// Machine identity sent with every call. The backend records it, so the listing check at the end
// of natDataMethods finds Mac there. WebIp keeps its trailing newline and is passed as it stands.
const QString Mac = QStringLiteral("0A-BB-0C-DD-EE-FF");
const QString Pc = QStringLiteral("testpc");
const QString Serial = QStringLiteral("-1");
const QString WebIp = QStringLiteral("203.0.113.7\n");

} // namespace

// One backend process serves the whole class. initTestCase starts and seeds it, and the slots run
// in declaration order, so serviceDown, which stops the process for good, has to stay the last
// slot.
class TestServiceBackend : public QObject
{
    Q_OBJECT

    BackendProcess m_backend{QStringLiteral(QUILLON_BACKEND)};
    // Filled from the backend's own QUILLON_SERVICES entries once the backend is seeded, so every
    // connection the tests open goes to that local process.
    ServiceSettings m_settings;
    // The advert picture as seeded, kept so controlAndPlatform can compare the bytes that come
    // back.
    QByteArray m_picture;

    // Opens a new connection from the NatData set on each call. The caller owns it and must keep
    // it alive while any proxy built on it is in use.
    std::unique_ptr<ServiceConnection> nat() { return OpenServiceConnection(m_settings.natData); }

    // A login through a fresh connection; gives back cloud id and user id.
    bool login(const QString& name, const QString& pw, QString& cloud, QString& user, QString& hint)
    {
        // Declared before the proxy so it is destroyed after it, since the proxy holds only the
        // raw pointer. isFree and expiry are filled but never checked here.
        auto c = nat();
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        QString isFree, expiry;
        return proxy.Orvel_Tessel_UserLogin_CLIENT(name, pw, Mac, Pc, Serial, QStringLiteral("2019.623"),
                                                   WebIp, cloud, user, isFree, expiry, 0, hint);
    }

private Q_SLOTS:
    // Seeding order matters: the account names the relay id and the mapping names the account. The
    // settings are read last, once the process runs with the Basic login it was started with.
    void initTestCase()
    {
        QVERIFY(m_backend.start(QStringLiteral("natuser"), QStringLiteral("nat pw")));
        // The relay name is non-ASCII, so the detail call also checks that such text survives the
        // round trip. r1 is the value login must return as the cloud id.
        QVERIFY2(m_backend.addRelay(QStringLiteral("r1"), QStringLiteral("上海一号"),
                                    QStringLiteral("127.0.0.1"), 7000, QStringLiteral("tok-1")),
                 qPrintable(m_backend.lastError()));
        QVERIFY(
            !m_backend.addAccount(QStringLiteral("alice"), QStringLiteral("secret1"), QStringLiteral("r1"))
                 .isEmpty());
        // Each field comes back in a fixed column of GetUserNatList: nameSrv in cols[1],
        // remotePort in cols[3], localPort in cols[7] and memo in cols[10].
        BackendProcess::Mapping m;
        m.account = QStringLiteral("alice");
        m.nameSrv = QStringLiteral("srv_rdp");
        m.nameCs = QStringLiteral("remote desk");
        m.remotePort = 6001;
        m.localPort = 3389;
        m.memo = QStringLiteral("my pc");
        QVERIFY2(!m_backend.addMapping(m).isEmpty(), qPrintable(m_backend.lastError()));
        // The length is given explicitly so QByteArray keeps the bytes after the embedded zero;
        // built from the literal alone, it would stop at that zero.
        m_picture = QByteArray("\x89PNG\r\n\x1a\n\x00\xff", 10);
        QVERIFY(
            m_backend.setAdvert(QStringLiteral("广告"), QStringLiteral("http://example.com/a"), m_picture));
        // Later only the form of the returned address is checked, not this text.
        QVERIFY(m_backend.setUpdateAddress(QStringLiteral("http://example.com/update.inf")));
        m_settings = test::SettingsFromSection(m_backend.serviceSettings());
    }

    // Runs the seven NatData methods in sequence and reuses hint for each refusal text. The
    // password is changed and then set back, so the account ends as it was seeded.
    void natDataMethods()
    {
        QString cloud, user, hint;
        QVERIFY(login(QStringLiteral("alice"), QStringLiteral("secret1"), cloud, user, hint));
        QCOMPARE(cloud, QStringLiteral("r1"));
        QVERIFY(!user.isEmpty());
        QVERIFY(!hint.isEmpty());

        // One connection serves all seven proxy methods, so its CommandsCreated count below covers
        // exactly these calls.
        auto c = nat();
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        QString name, ipv4, ipv6, port, dash, token, desc, memo;
        QVERIFY(proxy.Orvel_Tessel_GetCloudDetail_CLIENT(QString(), QString(), Mac, Pc, Serial, cloud, name,
                                                         ipv4, ipv6, port, dash, token, desc, memo, hint));
        QCOMPARE(name, QStringLiteral("上海一号"));
        QCOMPARE(ipv4, QStringLiteral("127.0.0.1"));
        QCOMPARE(port, QStringLiteral("7000"));
        QCOMPARE(token, QStringLiteral("tok-1"));

        // Eleven output columns. Only the ones the seeded mapping fills are checked, and cols[0]
        // is the mapping id used below to modify it.
        QString cols[11];
        QVERIFY(proxy.Orvel_Tessel_GetUserNatList_CLIENT_20180321(
            QString(), QString(), Mac, Pc, Serial, cloud, user, cols[0], cols[1], cols[2], cols[3], cols[4],
            cols[5], cols[6], cols[7], cols[8], cols[9], cols[10], hint));
        const QString mappingId = cols[0];
        QVERIFY(!mappingId.isEmpty());
        QCOMPARE(cols[1], QStringLiteral("srv_rdp"));
        QCOMPARE(cols[3], QStringLiteral("6001"));
        QCOMPARE(cols[7], QStringLiteral("3389"));
        // Entries with a blank come quoted, so the client's loader keeps them whole.
        QCOMPARE(cols[10], QStringLiteral("\"my pc\""));

        // Succeeds with a new name. The identical call with only the name changed to abc is
        // refused and must fill hint.
        QVERIFY(proxy.Orvel_Tessel_ModUserNat_Client_20180312(
            QStringLiteral("alice"), QStringLiteral("secret1"), Mac, Pc, Serial, mappingId, user,
            QStringLiteral("desk two"), QStringLiteral("192.168.1.9"), QString(), QStringLiteral("3390"),
            QString(), hint));
        QVERIFY(!proxy.Orvel_Tessel_ModUserNat_Client_20180312(
            QStringLiteral("alice"), QStringLiteral("secret1"), Mac, Pc, Serial, mappingId, user,
            QStringLiteral("abc"), QStringLiteral("192.168.1.9"), QString(), QStringLiteral("3390"),
            QString(), hint));
        QVERIFY(!hint.isEmpty());

        QVERIFY(proxy.Orvel_Tessel_HeartBeat_Client(user, Mac, Pc, Serial, WebIp));
        QVERIFY(proxy.Orvel_Tessel_UserAvailable(user));
        // Three changes in turn: secret1 to secret2 succeeds, secret1 again is then refused, and
        // secret2 back to secret1 restores the seeded password.
        QVERIFY(proxy.Orvel_Tessel_ModUserPWD_Client(user, QStringLiteral("alice"), QStringLiteral("secret1"),
                                                     QStringLiteral("secret2"), Mac, Pc, Serial, WebIp,
                                                     hint));
        QVERIFY(!proxy.Orvel_Tessel_ModUserPWD_Client(user, QStringLiteral("alice"),
                                                      QStringLiteral("secret1"), QStringLiteral("secret3"),
                                                      Mac, Pc, Serial, WebIp, hint));
        QVERIFY(proxy.Orvel_Tessel_ModUserPWD_Client(user, QStringLiteral("alice"), QStringLiteral("secret2"),
                                                     QStringLiteral("secret1"), Mac, Pc, Serial, WebIp,
                                                     hint));
        QVERIFY(proxy.Orvel_Tessel_UserLogout_Client(user, Mac, Pc, Serial, WebIp));
        // Seven methods on this proxy: seven commands, though two ran twice.
        QCOMPARE(c->CommandsCreated(), 7);

        // The backend's text summary. Exactly one heartbeat and one logout were sent above, so
        // each count must read 1.
        const QString listing = m_backend.list();
        QVERIFY2(listing.contains(QLatin1String("1 heartbeats")) &&
                     listing.contains(QLatin1String("1 logouts")),
                 qPrintable(listing));
        QVERIFY(listing.contains(Mac));
    }

    // cloud and user start as x, so the test proves that a refused login clears them instead of
    // leaving earlier values.
    void refusedLogin()
    {
        QString cloud = QStringLiteral("x"), user = QStringLiteral("x"), hint;
        QVERIFY(!login(QStringLiteral("alice"), QStringLiteral("wrong"), cloud, user, hint));
        QVERIFY(cloud.isEmpty());
        QVERIFY(user.isEmpty());
        QVERIFY(!hint.isEmpty());
    }

    // The control and platform sets each get their own connection. The advert picture must come
    // back byte for byte.
    void controlAndPlatform()
    {
        auto ctrl = OpenServiceConnection(m_settings.control);
        TQZ_CTRL_SRV_MethodsClient advert(ctrl.get());
        QString text, link;
        QByteArray picture;
        QVERIFY(advert.SERVER_GET_ADVER_TESSEL_JSON(QStringLiteral("alice"), text, link, picture));
        QCOMPARE(text, QStringLiteral("广告"));
        QCOMPARE(link, QStringLiteral("http://example.com/a"));
        QCOMPARE(picture, m_picture);

        auto platform = OpenServiceConnection(m_settings.platform);
        TUSERVER_ServerMethodsClient update(platform.get());
        QString address;
        QVERIFY(update.GetUpdateAddress_20171020(QStringLiteral("Quillon"), QStringLiteral("alice"), Mac,
                                                 address));
        QVERIFY(!address.isEmpty());
        // The address must be hex in either case, with a length that is a multiple of 16: 32
        // characters pass, 30 would not.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$"), QRegularExpression::CaseInsensitiveOption)
                    .match(address)
                    .hasMatch());
        QCOMPARE(address.size() % 16, 0);
    }

    // Both sets go to the running backend, one with a wrong password and one with no credentials
    // at all. Each must be refused by the server rather than fail in transport.
    void wrongBasicLoginIsAServerError()
    {
        const ConnectionSettingsSet bad =
            test::SetForPort(m_backend.port(), {QStringLiteral("DSAuthenticationUser=natuser"),
                                                QStringLiteral("DSAuthenticationPassword=wrong")});
        for (const ConnectionSettingsSet& set : {bad, test::SetForPort(m_backend.port())}) {
            auto c = OpenServiceConnection(set);
            TQZ_Tessel_ServerMethodsClient proxy(c.get());
            try {
                proxy.Orvel_Tessel_UserAvailable(QStringLiteral("1"));
                QFAIL("no error");
            } catch (const ServiceError& e) {
                QCOMPARE(e.ErrorKind(), ServiceError::Kind::Server);
                QVERIFY(!e.Message().isEmpty());
                // The server's text never echoes the password.
                QVERIFY(!e.Message().contains(QLatin1String("wrong")));
            }
        }
    }

    // The proxies pass this method one parameter, so a two-element list must raise ServiceError.
    // The kind of the error is not checked.
    void malformedCallIsRefused()
    {
        // What the proxies never send: a parameter list of the wrong length.
        auto c = OpenServiceConnection(m_settings.natData);
        QVERIFY_THROWS_EXCEPTION(ServiceError,
                                 c->CallServerMethod(QStringLiteral("TQZ_Tessel_ServerMethods"),
                                                     QStringLiteral("Orvel_Tessel_UserAvailable"),
                                                     QJsonArray{QStringLiteral("1"), QStringLiteral("2")}));
    }

    // The settings are taken before the stop. With the process gone the port is closed, so the
    // failure is of Transport kind, unlike the Server kind of a refused Basic login.
    void serviceDown()
    {
        const ServiceSettings settings = m_settings;
        m_backend.stop();
        auto c = OpenServiceConnection(settings.natData);
        TQZ_Tessel_ServerMethodsClient proxy(c.get());
        try {
            proxy.Orvel_Tessel_UserAvailable(QStringLiteral("1"));
            QFAIL("no error");
        } catch (const ServiceError& e) {
            QCOMPARE(e.ErrorKind(), ServiceError::Kind::Transport);
        }
    }
};

// Runs on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestServiceBackend)
#include "test_service_backend.moc"

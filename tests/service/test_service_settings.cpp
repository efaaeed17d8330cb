// Connection settings: the built-in sets are carried thrice Base64-encoded and
// decode to the build's values; the QUILLON_SERVICES section overrides them;
// the decoded DataSnap parameters give the request the transport makes.
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/ServiceSettings.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quillon;

namespace {

// Applies Base64DecodeStep steps times to show how many layers the stored form has. Zero steps
// returns the text unchanged.
QString decodeSteps(QString text, int steps)
{
    for (int i = 0; i < steps; ++i)
        text = Base64DecodeStep(text);
    return text;
}

// Fully decodes each stored line with DecodeSetting, keeping the order, so the result can be
// compared with plain expected lines.
QStringList decodeAll(const QStringList& encoded)
{
    QStringList out;
    for (const QString& e : encoded)
        out << DecodeSetting(e);
    return out;
}

// Splits a build-supplied macro on '|': "A=1|B=2" gives two lines. An empty macro gives one empty
// line, since split keeps empty parts by default.
QStringList expectedLines(const char* joined)
{
    return QString::fromUtf8(joined).split(QLatin1Char('|'));
}

} // namespace

// Each slot that loads settings uses its own fresh temporary folder, so nothing written by one
// slot reaches another.
class TestServiceSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // setting.ini is never written into the new folder, so Load has only the built-in sets to use.
    void builtInSetsDecodeInThreeSteps()
    {
        QTemporaryDir dir;
        const ServiceSettings s = ServiceSettings::Load(dir.filePath(QStringLiteral("setting.ini")));
        // Two steps are not enough: the program carries the thrice-encoded form.
        QCOMPARE(decodeSteps(s.natData.encodedDriverName, 3), QStringLiteral(QUILLON_TEST_DRIVER));
        QVERIFY(decodeSteps(s.natData.encodedDriverName, 2) != QStringLiteral(QUILLON_TEST_DRIVER));
        QCOMPARE(decodeSteps(s.control.encodedConnectionName, 3), QStringLiteral(QUILLON_TEST_CONNECTION));
        QCOMPARE(decodeAll(s.natData.encodedParams), expectedLines(QUILLON_TEST_NATDATA));
        QCOMPARE(decodeAll(s.control.encodedParams), expectedLines(QUILLON_TEST_CONTROL));
        QCOMPARE(decodeAll(s.platform.encodedParams), expectedLines(QUILLON_TEST_PLATFORM));
        // Every NatData line must decode to something and must need more than one step, so no line
        // is stored only once encoded.
        for (const QString& e : s.natData.encodedParams)
            QVERIFY2(!DecodeSetting(e).isEmpty() && decodeSteps(e, 1) != DecodeSetting(e), qPrintable(e));
        // The update key and the public IP address URL are compared as plain strings, because the
        // settings hold these fields unencoded.
        QCOMPARE(s.updateKey, QStringLiteral(QUILLON_TEST_UPDATE_KEY));
        QCOMPARE(s.publicIpUrl, QStringLiteral(QUILLON_TEST_PUBLIC_IP_URL));
    }

    void sectionOverridesBuiltIns()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("setting.ini"));
        const QString section = QStringLiteral("QUILLON_SERVICES");
        // One NatData value carries all the lines, separated by ';'. The blank before HostName is
        // trimmed and the empty entry between ;; is dropped, which leaves the four lines checked
        // below.
        IniWriteString(
            ini, section, QStringLiteral("NatData"),
            QStringLiteral(
                "CommunicationProtocol=http; HostName=127.0.0.1;Port=4711;;DSAuthenticationUser=u"));
        // Platform is replaced by a single line. Control is left out of the section, so it keeps
        // its built-in lines.
        IniWriteString(ini, section, QStringLiteral("Platform"), QStringLiteral("HostName=platform.local"));
        IniWriteString(ini, section, QStringLiteral("PublicIpUrl"), QStringLiteral("http://127.0.0.1:1/ip"));
        IniWriteString(ini, section, QStringLiteral("ConnectivityUrl"),
                       QStringLiteral("http://127.0.0.1:2/"));
        IniWriteString(ini, section, QStringLiteral("UpdateKey"), QStringLiteral("123"));
        IniWriteString(ini, section, QStringLiteral("UpdatePublicKey"), QStringLiteral("abcd"));
        const ServiceSettings s = ServiceSettings::Load(ini);

        QCOMPARE(
            decodeAll(s.natData.encodedParams),
            (QStringList{QStringLiteral("CommunicationProtocol=http"), QStringLiteral("HostName=127.0.0.1"),
                         QStringLiteral("Port=4711"), QStringLiteral("DSAuthenticationUser=u")}));
        QCOMPARE(decodeAll(s.platform.encodedParams), QStringList{QStringLiteral("HostName=platform.local")});
        // Overridden lines are kept in the same encoded form as built-in ones.
        QCOMPARE(decodeSteps(s.platform.encodedParams.first(), 2).contains(QLatin1String("platform")), false);
        // Keys not in the section keep the built-in values.
        QCOMPARE(decodeAll(s.control.encodedParams), expectedLines(QUILLON_TEST_CONTROL));
        // Overriding NatData replaces only its parameter lines; the driver name is still the
        // built-in one.
        QCOMPARE(DecodeSetting(s.natData.encodedDriverName), QStringLiteral(QUILLON_TEST_DRIVER));
        QCOMPARE(s.publicIpUrl, QStringLiteral("http://127.0.0.1:1/ip"));
        QCOMPARE(s.connectivityUrl, QStringLiteral("http://127.0.0.1:2/"));
        QCOMPARE(s.updateKey, QStringLiteral("123"));
        QCOMPARE(s.updatePublicKey, QStringLiteral("abcd"));

        // Opening the overridden set parses its decoded lines, so the host, port 4711 and user all
        // come from the section value.
        const std::unique_ptr<ServiceConnection> c = OpenServiceConnection(s.natData);
        QCOMPARE(c->Params().hostName, QStringLiteral("127.0.0.1"));
        QCOMPARE(c->Params().port, 4711);
        QCOMPARE(c->Params().user, QStringLiteral("u"));
    }

    // With only a host given, the defaults apply: port 80, 5 s to connect and 20 s in all. The
    // method name is wrapped in URL-encoded double quotes (%22) under /datasnap/rest/.
    void parametersAsTheDriverReadsThem()
    {
        const ConnectionParams d =
            ConnectionParams::Parse(QStringLiteral("DataSnap"), QStringLiteral("DataSnapCONNECTION"),
                                    {QStringLiteral("HostName=svc.example")});
        QCOMPARE(d.port, 80);
        QCOMPARE(d.connectTimeoutMs, 5000);
        QCOMPARE(d.communicationTimeoutMs, 20000);
        QCOMPARE(d.MethodUrl(QStringLiteral("TQZ_Tessel_ServerMethods"),
                             QStringLiteral("Orvel_Tessel_UserAvailable")),
                 QStringLiteral("http://svc.example:80/datasnap/rest/TQZ_Tessel_ServerMethods/"
                                "%22Orvel_Tessel_UserAvailable%22/"));

        // Keys and the protocol value match in any case, so HTTPS gives port 443 when there is no
        // Port line. The IPv6 host is bracketed, and URLPath and DatasnapContext join into
        // /api/ds/. The password splits only at its first '=', and a line without '=' is ignored.
        const ConnectionParams p = ConnectionParams::Parse(
            QStringLiteral("DataSnap"), QStringLiteral("DataSnapCONNECTION"),
            {QStringLiteral("communicationprotocol=HTTPS"), QStringLiteral("HostName=::1"),
             QStringLiteral("URLPath=/api/"), QStringLiteral("DatasnapContext=ds"),
             QStringLiteral("ConnectTimeout=700"), QStringLiteral("CommunicationTimeout=900"),
             QStringLiteral("DSProxyHost=proxy"), QStringLiteral("DSProxyPort=3128"),
             QStringLiteral("DSAuthenticationPassword=a=b"), QStringLiteral("junk")});
        QCOMPARE(p.port, 443);
        QCOMPARE(p.connectTimeoutMs, 700);
        QCOMPARE(p.communicationTimeoutMs, 900);
        QCOMPARE(p.proxyHost, QStringLiteral("proxy"));
        QCOMPARE(p.proxyPort, 3128);
        QCOMPARE(p.password, QStringLiteral("a=b"));
        QCOMPARE(p.MethodUrl(QStringLiteral("C"), QStringLiteral("M")),
                 QStringLiteral("https://[::1]:443/api/ds/rest/C/%22M%22/"));
    }

    // Each row is one way a set is unusable: another driver, no host, a non-HTTP protocol, a port
    // that is not a number, or a port above 65535.
    void unusableSetsAreErrors_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("other driver") << QStringLiteral("MySQL") << QStringList{QStringLiteral("HostName=h")};
        QTest::newRow("no host") << QStringLiteral("DataSnap") << QStringList{QStringLiteral("Port=80")};
        QTest::newRow("tcp protocol")
            << QStringLiteral("DataSnap")
            << QStringList{QStringLiteral("HostName=h"), QStringLiteral("CommunicationProtocol=tcp/ip")};
        QTest::newRow("bad port") << QStringLiteral("DataSnap")
                                  << QStringList{QStringLiteral("HostName=h"), QStringLiteral("Port=http")};
        QTest::newRow("port too big")
            << QStringLiteral("DataSnap")
            << QStringList{QStringLiteral("HostName=h"), QStringLiteral("Port=70000")};
    }
    // Builds the set the way the program stores it, with every part encoded. OpenServiceConnection
    // itself must then throw an error of the Settings kind.
    void unusableSetsAreErrors()
    {
        QFETCH(QString, driver);
        QFETCH(QStringList, lines);
        ConnectionSettingsSet set;
        set.encodedDriverName = EncodeSetting(driver);
        set.encodedConnectionName = EncodeSetting(QStringLiteral("DataSnapCONNECTION"));
        for (const QString& l : lines)
            set.encodedParams << EncodeSetting(l);
        try {
            OpenServiceConnection(set);
            QFAIL("no error");
        } catch (const ServiceError& e) {
            QCOMPARE(e.ErrorKind(), ServiceError::Kind::Settings);
        }
    }
};

// Runs on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestServiceSettings)
#include "test_service_settings.moc"

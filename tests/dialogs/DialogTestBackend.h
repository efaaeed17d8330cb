// The back end of the dialog tests: the shared BackendProcess seeded with one
// account ("alice" / "secret-1") on a relay whose port is given, one TCP
// mapping, and the client settings file pointing the session operations at
// it. LoopbackListener stands in for a relay port that accepts connections.
#pragma once

#include "common/BackendProcess.h"
#include "common/LoopbackListener.h"
#include "service/ServiceSettings.h"

namespace quillon::test {

class DialogTestBackend
{
public:
    // folder: where the client settings file goes.
    explicit DialogTestBackend(const QString& folder)
        : m_settingsFile(folder + QStringLiteral("/setting.ini")), m_backend(QStringLiteral(QUILLON_BACKEND))
    {
    }

    QString settingsFile() const { return m_settingsFile; }

    // Starts the server and seeds it; returns the mapping id, empty on failure.
    QString startSeeded(int relayPort)
    {
        if (!m_backend.start() ||
            !m_backend.addRelay(QStringLiteral("1"), QStringLiteral("本地线路"), QStringLiteral("127.0.0.1"),
                                relayPort, QStringLiteral("relay-token")))
            return {};
        userId =
            m_backend.addAccount(QStringLiteral("alice"), QStringLiteral("secret-1"), QStringLiteral("1"));
        BackendProcess::Mapping m;
        m.account = QStringLiteral("alice");
        m.nameSrv = QStringLiteral("alice_web");
        m.nameCs = QStringLiteral("网站映射");
        m.remotePort = 16001;
        m.localIp = QStringLiteral("192.168.1.10");
        m.localPort = 8080;
        m.localIpv6 = QStringLiteral("fe80::1");
        m.webAddress = QStringLiteral("www.example.com");
        const QString id = m_backend.addMapping(m);
        if (userId.isEmpty() || id.isEmpty())
            qWarning() << "seeding the back end failed:" << m_backend.lastError();
        pointClientAt(m_backend.port());
        return id;
    }

    void stop() { m_backend.stop(); }
    BackendProcess& process() { return m_backend; }
    int port() const { return m_backend.port(); }

    // Writes the QUILLON_SERVICES section for a back end on 127.0.0.1:port.
    void pointClientAt(int port)
    {
        WriteServiceSettings(m_settingsFile, MakeServiceSettings(QStringLiteral("127.0.0.1"), quint16(port)));
    }

    ServiceSettings serviceSettings() const { return ServiceSettings::Load(m_settingsFile); }

    QString userId;

private:
    QString m_settingsFile;
    BackendProcess m_backend;
};

} // namespace quillon::test

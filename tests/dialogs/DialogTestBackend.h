// A real quillon-backend on 127.0.0.1 (port chosen at run time) with one
// account, one relay and its mappings, plus a listening socket standing in for
// the relay's port, and the client settings file that points the session
// operations at it.
#pragma once

#include "service/ServiceSettings.h"
#include "support/IniFile.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

// A TCP port on 127.0.0.1 that accepts connections (into the backlog).
class LoopbackListener
{
public:
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackListener() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class DialogTestBackend
{
public:
    explicit DialogTestBackend(const QString& folder)
        : m_folder(folder)
        , m_db(folder + QStringLiteral("/backend.sqlite"))
    {
    }
    ~DialogTestBackend() { stop(); }

    QString settingsFile() const { return m_folder + QStringLiteral("/setting.ini"); }
    int port() const { return m_port; }

    // Runs one admin verb; returns its trimmed standard output, fails the test
    // when the verb fails.
    QString admin(const QString& verb, const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_BACKEND), QStringList{verb, QStringLiteral("--db"), m_db} + args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            qWarning() << "backend" << verb << "failed:" << p.readAllStandardError();
            return QStringLiteral("<failed>");
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Account "alice" / "secret-1" on relay 1 (127.0.0.1:relayPort) with one
    // TCP mapping; returns the mapping id.
    QString seed(int relayPort)
    {
        admin(QStringLiteral("add-relay"),
              {QStringLiteral("--id"), QStringLiteral("1"), QStringLiteral("--name"), QStringLiteral("本地线路"),
               QStringLiteral("--ipv4"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
               QString::number(relayPort), QStringLiteral("--token"), QStringLiteral("relay-token")});
        userId = admin(QStringLiteral("add-account"),
                       {QStringLiteral("--name"), QStringLiteral("alice"), QStringLiteral("--password"),
                        QStringLiteral("secret-1"), QStringLiteral("--relay"), QStringLiteral("1")});
        return admin(QStringLiteral("add-mapping"),
                     {QStringLiteral("--account"), QStringLiteral("alice"), QStringLiteral("--name-srv"),
                      QStringLiteral("alice_web"), QStringLiteral("--name-cs"), QStringLiteral("网站映射"),
                      QStringLiteral("--type"), QStringLiteral("tcp"), QStringLiteral("--remote-port"),
                      QStringLiteral("16001"), QStringLiteral("--local-ip"), QStringLiteral("192.168.1.10"),
                      QStringLiteral("--local-port"), QStringLiteral("8080"), QStringLiteral("--local-ipv6"),
                      QStringLiteral("fe80::1"), QStringLiteral("--web-address"), QStringLiteral("www.example.com")});
    }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(QUILLON_BACKEND),
                        {QStringLiteral("serve"), QStringLiteral("--db"), m_db, QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1:0")});
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        for (int i = 0; i < 200 && m_port == 0; ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput() + m_process.readAllStandardError();
            const auto m = re.match(QString::fromUtf8(out));
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        if (m_port == 0)
            return false;
        pointClientAt(m_port);
        return true;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Writes the QUILLON_SERVICES section of the client settings.
    void pointClientAt(int port)
    {
        const QString params = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=%1;"
                                              "ConnectTimeout=2000;CommunicationTimeout=5000")
                                   .arg(port);
        for (const char* key : {"NatData", "Control", "Platform"})
            IniWriteString(settingsFile(), QStringLiteral("QUILLON_SERVICES"), QString::fromLatin1(key), params);
    }

    ServiceSettings serviceSettings() const { return ServiceSettings::load(settingsFile()); }

    QString userId;

private:
    QString m_folder;
    QString m_db;
    QProcess m_process;
    int m_port = 0;
};

} // namespace quillon::test

// A real frps for tests, the one the build makes from third_party/frp: a
// generated configuration on 127.0.0.1 with ports picked at run time, kept
// across a stop and a restart, so a client can lose its server and find it
// again.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace quillon::test {

class FrpServer
{
public:
    // The built frps.
    static QString program();

    explicit FrpServer(const QString& token, const QString& subdomainHost = QStringLiteral("tunnel.test"));
    ~FrpServer();
    FrpServer(const FrpServer&) = delete;
    FrpServer& operator=(const FrpServer&) = delete;

    // Starts frps (again, on the same ports) and waits up to 10 s until it
    // accepts clients.
    bool start();
    // Kills it and waits for the end.
    void stop();

    quint16 bindPort() const { return m_bindPort; }
    // Where HTTP mappings answer, by the Host header <subdomain>.<subdomainHost>.
    quint16 vhostHttpPort() const { return m_vhostHttpPort; }
    QString token() const { return m_token; }
    QString subdomainHost() const { return m_subdomainHost; }
    // Everything the server printed so far.
    QString output();

private:
    QString m_token;
    QString m_subdomainHost;
    QTemporaryDir m_dir;
    quint16 m_bindPort = 0;
    quint16 m_vhostHttpPort = 0;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

// One GET of /files/index.html through 127.0.0.1:port with the given Host
// header; the body of a 200 answer, or "" (any other answer, no answer within
// timeoutMs).
QByteArray HttpGetBody(quint16 port, const QByteArray& host, int timeoutMs = 5000);

} // namespace quillon::test

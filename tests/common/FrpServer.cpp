/*
 * Runs a real frps as a child process for tunnel tests, and fetches pages through it. The
 * constructor fixes two distinct loopback ports once. start() writes a fresh frps.ini with those
 * ports into the temporary folder and waits until the bind port accepts a TCP connection. stop()
 * kills the process but keeps what it printed. Because the ports never change, start() after
 * stop() brings the server back where clients last found it, and HttpGetBody sends one raw GET
 * over a loopback socket and keeps only the body of a 200 answer.
 */
#include "common/FrpServer.h"

#include "common/LoopbackListener.h"

#include "MiniHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

QString FrpServer::program()
{
    return QStringLiteral(QUILLON_FRPS);
}

FrpServer::FrpServer(const QString& token, const QString& subdomainHost)
    : m_token(token), m_subdomainHost(subdomainHost)
{
    // Both ports are picked here, once, so every restart reuses them; the loop only rules out the
    // two picks being the same.
    m_bindPort = MiniHttpServer::closedPort();
    do
        m_vhostHttpPort = MiniHttpServer::closedPort();
    while (m_vhostHttpPort == m_bindPort);
}

FrpServer::~FrpServer()
{
    stop();
}

bool FrpServer::start()
{
    // A server still running from an earlier start is killed first, which frees the ports for the
    // new one.
    stop();
    const QString config = m_dir.filePath(QStringLiteral("frps.ini"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("[common]\n"
                           "bind_addr = 127.0.0.1\n"
                           "bind_port = %1\n"
                           "privilege_token = %2\n"
                           "vhost_http_port = %3\n"
                           "subdomain_host = %4\n")
                .arg(m_bindPort)
                .arg(m_token)
                .arg(m_vhostHttpPort)
                .arg(m_subdomainHost)
                .toUtf8());
    f.close();

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program(), {QStringLiteral("-c"), config});
    if (!m_process->waitForStarted(5000))
        return false;
    // Up once it accepts a connection on its port (a bare connect it drops).
    return QTest::qWaitFor(
        [this] {
            // A process that has exited makes this check fail, so qWaitFor keeps polling until its
            // 10 s run out and start() returns false.
            if (m_process->state() != QProcess::Running)
                return false;
            const int fd = ConnectToLoopback(m_bindPort, 200);
            if (fd < 0)
                return false;
            ::close(fd);
            return true;
        },
        10000);
}

void FrpServer::stop()
{
    if (!m_process)
        return;
    // Buffered output is collected before the kill and the rest after the process ends; m_output
    // outlives the reset, so output() still shows it after stop().
    output();
    m_process->kill();
    m_process->waitForFinished(5000);
    m_output += m_process->readAll();
    m_process.reset();
}

QString FrpServer::output()
{
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}

QByteArray HttpGetBody(quint16 port, const QByteArray& host, int timeoutMs)
{
    const int fd = ConnectToLoopback(port, timeoutMs);
    if (fd < 0)
        return {};
    // Connection: close makes the server end the stream after its answer, and that end stops the
    // read loop below.
    const QByteArray request =
        "GET /files/index.html HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size())) {
        // Until the server closes (or stays silent for timeoutMs).
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1)
                break;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            answer.append(buf, n);
        }
    }
    ::close(fd);
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    // Only a 200 status line counts; for example, with the blank line at offset 40, the body
    // starts at offset 44.
    if (headEnd < 0 || !(answer.startsWith("HTTP/1.1 200") || answer.startsWith("HTTP/1.0 200")))
        return {};
    return answer.mid(headEnd + 4);
}

} // namespace quillon::test

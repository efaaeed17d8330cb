/*
 * A one-thread HTTP server on loopback that records each request and answers with whatever the
 * test's handler returns. The constructor binds a system-chosen port and starts run() on its own
 * thread. run() waits on both the listening socket and a wake pipe, and serves each connection to
 * the end before accepting the next. serve() parses the head and body and stores the request under
 * the mutex, so requests() can copy them from the test thread. It then writes the handler's bytes
 * and either closes the connection or, for a held reply, keeps it until destruction.
 */
#include "MiniHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

QByteArray MiniHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        // Names compare case-insensitively; when a header repeats, the first one wins.
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool MiniHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

MiniHttpServer::Reply MiniHttpServer::answer(int status, const QByteArray& body,
                                             const QByteArray& contentType)
{
    // The reason phrase is always "Status"; clients go by the number.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body;
    return {out, false};
}

quint16 MiniHttpServer::closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

MiniHttpServer::MiniHttpServer(Handler handler) : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The pipe only serves shutdown; any failure here throws, so a constructed server is always
    // listening.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(m_wakePipe) != 0)
        throw std::runtime_error("MiniHttpServer cannot listen");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

MiniHttpServer::~MiniHttpServer()
{
    const char c = 'x';
    // The byte wakes the poll in run(), which then returns, so join() does not wait forever.
    [[maybe_unused]] const auto n = ::write(m_wakePipe[1], &c, 1);
    // The thread is joined before any descriptor is closed, so it never touches one that is gone;
    // held connections are closed only here.
    m_thread.join();
    for (int fd : m_held)
        ::close(fd);
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

std::vector<MiniHttpServer::Request> MiniHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void MiniHttpServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked before accept, so shutdown wins even when connections are still
        // queued.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        serve(fd);
    }
}

void MiniHttpServer::serve(int fd)
{
    // Read the head, then as much body as Content-Length says; give up on a
    // peer that sends nothing for two seconds (e.g. a bare TCP probe).
    QByteArray data;
    qsizetype headEnd = -1;
    qsizetype need = -1;
    for (;;) {
        if (headEnd >= 0 && data.size() >= need)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        char buf[8192];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        data.append(buf, n);
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            qsizetype length = 0;
            for (const QByteArray& line : data.left(headEnd).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 &&
                    line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // need is the full request length: a head ending at offset 100 with Content-Length 20
            // gives 100 + 4 + 20 = 124 bytes; without a Content-Length it is just the head.
            need = headEnd + 4 + length;
        }
    }
    // A peer that never completes a head is counted in connections(), but it gets no reply and
    // leaves no request.
    if (headEnd < 0) {
        ::close(fd);
        return;
    }
    Request req;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    // Lines were split on '\n' only, so trimmed() drops the '\r'; the first two words of the
    // request line are the method and the target.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    req.body = data.mid(headEnd + 4);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
    }
    // The request is stored before the handler runs, so it shows in requests() even when the reply
    // is held open.
    const Reply reply = m_handler(req);
    qsizetype sent = 0;
    while (sent < reply.bytes.size()) {
        const ssize_t n = ::write(fd, reply.bytes.constData() + sent, size_t(reply.bytes.size() - sent));
        if (n <= 0)
            break;
        sent += n;
    }
    // A held descriptor stays open with no further bytes, so the client keeps waiting for the rest
    // of an answer that never comes.
    if (reply.hold)
        m_held.push_back(fd);
    else
        ::close(fd);
}

} // namespace quillon::test

/*
 * Wraps one blocking TCP socket to 127.0.0.1. The constructor binds it to the chosen source
 * address and connects; send, halfClose, readToEnd and answeredOrClosed then all act on that one
 * descriptor, which the destructor closes. ParseAnswer is separate from the class and splits the
 * bytes that readToEnd collects.
 */
#include "RawConnection.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quillon::test {

RawConnection::RawConnection(const char* from, quint16 port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // Binding before connect makes the server see the connection as coming from `from`, with a
    // source port the system picks (sin_port stays 0). A failing step skips the steps after it,
    // and connected() then stays false.
    m_connected = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                  ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::send(const QByteArray& bytes)
{
    // With MSG_NOSIGNAL, writing to a connection the server has closed gives a failed return
    // instead of SIGPIPE. The result is true only when the whole buffer went out in one call.
    return ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void RawConnection::halfClose()
{
    ::shutdown(m_fd, SHUT_WR);
}

QByteArray RawConnection::readToEnd(int timeoutMs)
{
    QByteArray out;
    // The deadline is fixed once, so each poll waits only for the time left. A poll timeout or
    // error ends the read with whatever has arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return out;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A result of 0 is the server's close and a negative result is an error; both end the
        // read.
        if (n <= 0)
            return out;
        out.append(buffer, n);
    }
}

bool RawConnection::answeredOrClosed()
{
    char byte;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    // Peeks one byte without blocking or consuming it. Waiting data, end of stream, or any error
    // other than "would block" all count, so only a silent, open connection gives false.
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

std::pair<int, QJsonObject> ParseAnswer(const QByteArray& answer)
{
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || headEnd < 0)
        return {0, {}};
    // The three status digits follow the 9 characters "HTTP/1.x ", so "HTTP/1.1 404 Not Found"
    // gives 404. If the body after the blank line is not a JSON object, the result holds an empty
    // object.
    return {answer.mid(9, 3).toInt(), QJsonDocument::fromJson(answer.mid(headEnd + 4)).object()};
}

} // namespace quillon::test

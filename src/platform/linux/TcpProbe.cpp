/*
 * Tests whether a TCP connection to host and port can be made within a time limit: each address
 * the name resolves to is tried in turn with a non-blocking connect waited on by poll, all under
 * one shared deadline, and each socket is closed straight after its attempt.
 */
#include "platform/TcpProbe.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

// One non-blocking connect, waited for with poll for at most timeoutMs.
bool ConnectOne(const addrinfo* ai, int timeoutMs)
{
    // Non-blocking, connect returns at once with EINPROGRESS instead of waiting past the timeout.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        // Writable only means the attempt finished; SO_ERROR tells success from, say, a refused
        // connection.
        if (rc == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool TcpConnectWithin(const std::string& host, int port, int timeoutMs)
{
    if (host.empty() || port <= 0 || port > 65535)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
        return false;
    using Clock = std::chrono::steady_clock;
    // One deadline for all addresses: with 1000 ms and a first address taking 700, the next gets
    // about 300.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = false;
    for (const addrinfo* ai = res; ai && !ok; ai = ai->ai_next) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        ok = ConnectOne(ai, int(left));
    }
    ::freeaddrinfo(res);
    return ok;
}

} // namespace quillon::platform

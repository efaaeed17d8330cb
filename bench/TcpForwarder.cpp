#include "TcpForwarder.h"

#include "common/LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <list>

namespace quillon::bench {

namespace {

using Clock = std::chrono::steady_clock;

// More than this waiting for one side and the other side is not read until
// it drains: a slow reader slows its writer, as on a real path.
constexpr qsizetype MaxPending = 256 * 1024;
// How long the request of a connection whose target refused is waited for.
constexpr auto OrphanWait = std::chrono::seconds(1);

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void SetNoDelay(int fd)
{
    // Small writes go out at once: the forwarder adds no delay of its own to
    // the request-and-answer exchanges it carries.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Closes fd so that its peer sees a reset.
void CloseWithReset(int fd)
{
    if (fd < 0)
        return;
    const linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace

struct TcpForwarder::Pair
{
    int down = -1; // the client's connection
    int up = -1;   // to the target; -1 for an orphan
    QByteArray toUp, toDown;
    bool downEof = false, upEof = false;
    bool upShut = false, downShut = false;
    bool done = false;
    // The target refused: the client's bytes are read for counting only.
    bool orphan = false;
    Clock::time_point orphanUntil;
    // The last bytes the client sent, so that a needle split over two reads
    // is still found.
    QByteArray carry;
};

TcpForwarder::TcpForwarder(quint16 target, QList<QByteArray> needles)
    : m_target(target), m_needles(std::move(needles)), m_counts(std::size_t(m_needles.size()), 0)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 128) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    SetNonBlocking(m_listen);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { loop(); });
}

TcpForwarder::~TcpForwarder()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void TcpForwarder::wake()
{
    if (m_wake[1] >= 0) {
        const char c = 'w';
        [[maybe_unused]] const auto n = ::write(m_wake[1], &c, 1);
    }
}

void TcpForwarder::setSilent(bool silent)
{
    m_silent = silent;
    wake();
}

int TcpForwarder::count(int index) const
{
    std::lock_guard lock(m_countMutex);
    return index >= 0 && std::size_t(index) < m_counts.size() ? m_counts[std::size_t(index)] : 0;
}

void TcpForwarder::loop()
{
    qsizetype keep = 3; // enough to see the end of a request head
    for (const QByteArray& n : m_needles)
        keep = std::max(keep, n.size() - 1);

    // Counts the needles in what a client sent; true when the end of a
    // request head went by.
    const auto scan = [&](Pair& p, const char* data, qsizetype size) {
        const QByteArray text = p.carry + QByteArray::fromRawData(data, size);
        {
            std::lock_guard lock(m_countMutex);
            for (qsizetype i = 0; i < m_needles.size(); ++i) {
                const QByteArray& needle = m_needles[i];
                // Only matches that take at least one new byte: the others
                // were counted with the read before.
                qsizetype from = std::max<qsizetype>(0, p.carry.size() - needle.size() + 1);
                while ((from = text.indexOf(needle, from)) >= 0) {
                    ++m_counts[std::size_t(i)];
                    from += needle.size();
                }
            }
        }
        const bool headEnd = text.indexOf("\r\n\r\n", std::max<qsizetype>(0, p.carry.size() - 3)) >= 0;
        p.carry = text.right(keep);
        return headEnd;
    };

    std::list<Pair> pairs;
    std::vector<pollfd> fds;
    std::vector<std::pair<Pair*, bool>> owners; // per fds entry: pair, whether its up side
    char buffer[65536];

    while (!m_stop) {
        const bool silent = m_silent;
        fds.assign({{m_wake[0], POLLIN, 0}, {silent ? -1 : m_listen, POLLIN, 0}});
        owners.assign(2, {nullptr, false});
        int timeout = silent ? -1 : 1000;
        if (!silent) {
            const auto now = Clock::now();
            for (Pair& p : pairs) {
                short down = 0, up = 0;
                if (!p.downEof && (p.orphan || p.toUp.size() < MaxPending))
                    down |= POLLIN;
                if (!p.toDown.isEmpty())
                    down |= POLLOUT;
                if (p.up >= 0 && !p.upEof && p.toDown.size() < MaxPending)
                    up |= POLLIN;
                if (p.up >= 0 && !p.toUp.isEmpty())
                    up |= POLLOUT;
                // An fd with nothing asked is left out, or a hang-up on it
                // would wake the loop again and again.
                fds.push_back({down ? p.down : -1, down, 0});
                owners.emplace_back(&p, false);
                fds.push_back({up ? p.up : -1, up, 0});
                owners.emplace_back(&p, true);
                if (p.orphan) {
                    const auto left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(p.orphanUntil - now).count();
                    timeout = std::clamp(int(left) + 1, 0, timeout);
                }
            }
        }
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        // A silence that began during the wait moves no further byte.
        if (silent || m_silent)
            continue;

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                ++m_connections;
                SetNoDelay(fd);
                Pair& p = pairs.emplace_back();
                p.down = fd;
                p.up = test::ConnectToLoopback(m_target, 1000);
                if (p.up < 0) {
                    p.orphan = true;
                    p.orphanUntil = Clock::now() + OrphanWait;
                    p.upEof = true;
                } else {
                    SetNonBlocking(p.up);
                    SetNoDelay(p.up);
                }
            }
        }

        const auto fail = [](Pair& p) {
            // One side broke: the other side hears a reset, as it would
            // from the broken peer itself.
            CloseWithReset(p.down);
            CloseWithReset(p.up);
            p.down = p.up = -1;
            p.done = true;
        };
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Pair& p = *owners[i].first;
            const bool upSide = owners[i].second;
            const short ev = fds[i].revents;
            if (p.done || fds[i].fd < 0 || ev == 0)
                continue;
            const int fd = upSide ? p.up : p.down;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                bool& eof = upSide ? p.upEof : p.downEof;
                if (!eof) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        if (upSide) {
                            p.toDown.append(buffer, n);
                        } else {
                            const bool headEnd = scan(p, buffer, n);
                            if (p.orphan) {
                                if (headEnd)
                                    p.downEof = true; // counted: nothing more to wait for
                            } else {
                                p.toUp.append(buffer, n);
                            }
                        }
                    } else if (n == 0) {
                        eof = true;
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        fail(p);
                        continue;
                    }
                }
            }
            if (ev & POLLOUT) {
                QByteArray& pending = upSide ? p.toUp : p.toDown;
                const ssize_t n = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
                if (n > 0) {
                    pending.remove(0, n);
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    fail(p);
                    continue;
                }
            }
        }

        const auto now = Clock::now();
        for (Pair& p : pairs) {
            if (p.done)
                continue;
            if (p.orphan) {
                if (p.downEof || now >= p.orphanUntil) {
                    ::close(p.down);
                    p.done = true;
                }
                continue;
            }
            // An end from one side goes on to the other once its bytes are
            // through.
            if (p.downEof && p.toUp.isEmpty() && !p.upShut) {
                ::shutdown(p.up, SHUT_WR);
                p.upShut = true;
            }
            if (p.upEof && p.toDown.isEmpty() && !p.downShut) {
                ::shutdown(p.down, SHUT_WR);
                p.downShut = true;
            }
            if (p.upShut && p.downShut) {
                ::close(p.down);
                ::close(p.up);
                p.done = true;
            }
        }
        pairs.remove_if([](const Pair& p) { return p.done; });
    }

    for (Pair& p : pairs) {
        if (p.down >= 0)
            ::close(p.down);
        if (p.up >= 0)
            ::close(p.up);
    }
}

} // namespace quillon::bench

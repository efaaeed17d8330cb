/*
 * Answers whether a TCP connection to a host and port can be made before a deadline.
 * TcpConnectWithin checks its arguments, holds Winsock for the probe's duration, resolves the host
 * for any address family, then tries each resolved address in turn with ConnectOne. Each attempt
 * gets only the time left until one shared deadline, and the first success ends the loop.
 * ConnectOne opens a non-blocking socket, starts the connect and waits in select, and it closes
 * the socket before returning whatever the outcome.
 */
#include "platform/TcpProbe.h"

#include "platform/windows/Utf.h"

// winsock2.h before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace quillon::platform {

namespace {

// Winsock counts its users; each probe holds it for its own duration.
class WinsockUse
{
public:
    // m_ok records whether startup succeeded, so the destructor calls WSACleanup only after a
    // successful WSAStartup; copying is deleted so one startup is never cleaned up twice.
    WinsockUse() { m_ok = ::WSAStartup(MAKEWORD(2, 2), &m_data) == 0; }
    ~WinsockUse()
    {
        if (m_ok)
            ::WSACleanup();
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    bool Ok() const { return m_ok; }

private:
    WSADATA m_data{};
    bool m_ok = false;
};

// One non-blocking connect, waited for with select for at most timeoutMs.
bool ConnectOne(const ADDRINFOW* ai, int timeoutMs)
{
    // The socket is created without handle inheritance, so a process started meanwhile does not
    // receive it.
    const SOCKET s =
        ::WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return false;
    u_long nonBlocking = 1;
    bool ok = false;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) == 0) {
        if (::connect(s, ai->ai_addr, int(ai->ai_addrlen)) == 0) {
            ok = true;
        } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            // The milliseconds are split into seconds and microseconds: 2500 ms gives 2 s and
            // 500000 µs.
            timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            // A refused connect shows in the failure set, a made one in the
            // writable set.
            if (::select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable)) {
                int err = 0;
                int len = sizeof err;
                // A writable socket is confirmed through SO_ERROR; a non-zero pending error leaves
                // ok false.
                ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 &&
                     err == 0;
            }
        }
    }
    ::closesocket(s);
    return ok;
}

} // namespace

bool TcpConnectWithin(const std::string& host, int port, int timeoutMs)
{
    // Empty hosts and ports outside 1..65535 fail without touching the network.
    if (host.empty() || port <= 0 || port > 65535)
        return false;
    const WinsockUse winsock;
    if (!winsock.Ok())
        return false;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* res = nullptr;
    // A failed resolution or an empty result counts as no connection; the port goes in as a
    // service string.
    if (::GetAddrInfoW(win::Widen(host).c_str(), std::to_wstring(port).c_str(), &hints, &res) != 0 || !res)
        return false;
    using Clock = std::chrono::steady_clock;
    // One deadline covers all addresses: with 3000 ms and a first address that takes 2800 ms to
    // fail, the second gets about 200 ms, and once nothing is left the loop stops.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = false;
    for (const ADDRINFOW* ai = res; ai && !ok; ai = ai->ai_next) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        ok = ConnectOne(ai, int(left));
    }
    ::FreeAddrInfoW(res);
    return ok;
}

} // namespace quillon::platform

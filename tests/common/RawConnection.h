// A bare TCP connection to a server on 127.0.0.1 from a chosen loopback
// address (any 127.x.y.z reaches it), for requests no HTTP client library
// would send: dribbled, stalled, half-closed, malformed; and for standing in
// for callers at different addresses.
#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <utility>

namespace quillon::test {

class RawConnection
{
public:
    RawConnection(const char* from, quint16 port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes);
    void halfClose();

    // Everything the server sends until it closes, or until timeoutMs passes.
    QByteArray readToEnd(int timeoutMs);

    // The server has given up on the connection: it answered (a refusal) or closed.
    bool answeredOrClosed();

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Status code and body of a raw HTTP answer; status 0 when there is none.
std::pair<int, QJsonObject> ParseAnswer(const QByteArray& answer);

} // namespace quillon::test

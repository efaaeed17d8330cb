// A listening TCP socket on 127.0.0.1 that never answers: a port taken as
// another program would take it, a service that accepts and stays silent, or
// one that only counts the connections made to it.
#pragma once

#include <QtGlobal>

namespace quillon::test {

// A listening socket on 127.0.0.1:port (port 0: one chosen by the system,
// written back into port), close-on-exec; -1 when it cannot be opened.
int ListenOnLoopback(quint16& port, int backlog, bool nonBlocking);
// A non-blocking TCP connection to 127.0.0.1:port, close-on-exec; -1 when it
// is refused or not made within timeoutMs.
int ConnectToLoopback(quint16 port, int timeoutMs);

class LoopbackListener
{
public:
    // port 0: one chosen by the system.
    explicit LoopbackListener(quint16 port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool listening() const { return m_port != 0; }
    // Stops listening: the port is closed from here on.
    void close();
    quint16 port() const { return m_port; }
    // Accepts and closes what is waiting; returns the connections so far.
    int countConnections();

private:
    int m_fd = -1;
    quint16 m_port = 0;
    int m_count = 0;
};

} // namespace quillon::test

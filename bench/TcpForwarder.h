// A TCP forwarder on 127.0.0.1 for the recovery benchmark: it stands where a
// client connects (in front of the back end, or as the relay's address) and
// passes each connection on to a target port on 127.0.0.1.
//
// - It counts given byte strings in what clients send towards the target
//   (the sign-in calls, by their method name in the request line), whether
//   or not the target answers.
// - When the target refuses the connection (it is down), the client's
//   connection is still read for up to a second, so its request is counted,
//   and then closed: what the client meets is what a plain forwarder in
//   front of a stopped server gives, an end without a byte of answer.
// - Silent: it stops moving bytes in both directions and stops accepting, but
//   keeps every connection open (nothing is closed or reset), as a path that
//   has gone quiet. Bytes sent meanwhile wait in the system's buffers and
//   flow once it forwards again; connections made meanwhile are accepted by
//   the system and served from then on.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::bench {

class TcpForwarder
{
public:
    // target: the port on 127.0.0.1 each connection is passed to; needles:
    // what to count in the bytes clients send.
    TcpForwarder(quint16 target, QList<QByteArray> needles = {});
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }
    void setSilent(bool silent);
    // How often needles[index] went by so far.
    int count(int index) const;
    // Connections accepted so far.
    int connections() const { return m_connections.load(); }

private:
    struct Pair;
    void loop();
    void wake();

    quint16 m_target = 0;
    QList<QByteArray> m_needles;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_countMutex;
    std::vector<int> m_counts;
    std::thread m_thread;
};

} // namespace quillon::bench

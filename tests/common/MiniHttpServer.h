// A tiny HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, for
// what a real back end never sends: each connection is read up to the end of
// its body, answered with the bytes the test's handler returns, and closed,
// or held open without an end (a response that never finishes).
#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::test {

class MiniHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // as sent: a path, or an absolute URL through a proxy
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const; // empty when missing
        bool hasHeader(const QByteArray& name) const;
    };
    struct Reply
    {
        QByteArray bytes;
        bool hold = false; // keep the connection open after the bytes
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit MiniHttpServer(Handler handler);
    ~MiniHttpServer();
    MiniHttpServer(const MiniHttpServer&) = delete;
    MiniHttpServer& operator=(const MiniHttpServer&) = delete;

    quint16 port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    std::vector<Request> requests() const;

    // A loopback port that nothing listens on (bound by the system, then
    // closed again).
    static quint16 closedPort();

    // A complete answer with a Content-Length.
    static Reply answer(int status, const QByteArray& body,
                        const QByteArray& contentType = "application/json");

private:
    void run();
    void serve(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<int> m_held;
    std::thread m_thread;
};

} // namespace quillon::test

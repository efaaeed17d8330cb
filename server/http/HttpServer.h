// The back end's HTTP/1.1 front, event-driven (Boost.Beast on Asio): two
// threads move the bytes of every connection, and the handler runs on a
// separate worker pool only once a request has fully arrived. A slow or
// stalled client therefore holds a socket, never a worker, and the limits
// below keep any one address from holding many sockets or any socket from
// taking long over its request. Every connection carries one request and
// closes after the answer (the client opens one per call).
// Refusals the server makes itself are {"error":"..."} JSON: 400 for a
// request that does not parse (a malformed, negative or overflowing
// Content-Length among them, one cut short by the client, an HTTP/1.1
// request without exactly one Host header), 408 for a request whose time ran
// out, 413 for a body over the limit, 431 for a head over the limit, 500 when
// the handler throws, and 503 when the server would go over one of its
// bounds: the connections of one address, the memory for request bodies of
// all connections together, the queue of a lane.
//
// Handlers run on lanes: lane 0 is the ordinary worker pool; further lanes,
// each with its own threads and a bounded queue, take the requests the
// caller's lane function assigns them, so expensive calls wait among
// themselves while cheap ones pass.
#pragma once

#include "http/HttpExchange.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillon::backend {

class HttpServer
{
public:
    struct Limits
    {
        // Head and body of a request must arrive within this, however the
        // client spreads its bytes; a connection that takes longer is closed.
        std::chrono::seconds requestTime{10};
        // Writing the answer, and waiting for the client to close afterwards.
        std::chrono::seconds answerTime{10};
        // Connections open at once from one address; more get a 503 at once.
        std::size_t connectionsPerAddress = 256;
        std::size_t headBytes = 16 * 1024;
        std::size_t bodyBytes = 1024 * 1024;
        // Request bodies of all connections together, counted from their
        // announced length as the head arrives (a chunked body counts as
        // bodyBytes); a body that does not fit gets a 503 before it is read.
        std::size_t bodyBudget = 64 * 1024 * 1024;
        // Threads running the handler on lane 0; 0: one per core, at least two.
        unsigned workers = 0;
        struct Lane
        {
            unsigned threads = 1;
            // Requests waiting beyond the running ones; more get a 503, after
            // busyHold, so that a caller retrying at once cannot make the
            // server spin on refusals.
            std::size_t queue = 64;
            std::chrono::milliseconds busyHold{1000};
        };
        std::vector<Lane> lanes; // lanes 1, 2, ...
    };
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;
    // The lane a request runs on: 0 for the workers, i for limits.lanes[i - 1].
    using LaneOf = std::function<std::size_t(const HttpRequest&)>;

    HttpServer(Handler handler, Limits limits, LaneOf laneOf = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port and listens (connections wait in the backlog until Run);
    // returns the port, the system's pick for 0. Throws std::runtime_error.
    int Listen(const std::string& host, int port);
    // Serves until Stop(); the calling thread is one of the I/O threads.
    void Run();
    // Callable from any thread, also before Run.
    void Stop();

    struct LaneLoad
    {
        std::size_t running = 0, waiting = 0;
    };
    struct Stats
    {
        std::size_t openConnections = 0;
        std::vector<LaneLoad> lanes; // lanes 1, 2, ...
    };
    // A snapshot, callable from any thread (handlers included).
    Stats CurrentStats() const;

    struct Impl; // the I/O context and the connections' shared state, in the .cpp

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillon::backend

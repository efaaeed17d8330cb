// Routes one complete request: GET /ip answers the caller's address as plain
// text, GET /healthz whether the database answers (200 or 503), GET /metrics
// the counters in the Prometheus text format, GET /files/... a file of the
// release folder (when one is served; one byte range of it when asked,
// 416 for a range past its end),
// POST anything the remote calls of the dispatcher, every other method 405.
// Every refusal is {"error":"..."} JSON.
#pragma once

#include "http/HttpExchange.h"
#include "http/RestDispatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillon::backend {

// What the operator's monitoring reads; an empty function: 404.
struct RouterProbes
{
    std::function<bool()> storeAnswers;
    std::function<std::string()> metrics;
    std::atomic<std::uint64_t>* releaseBytesSent = nullptr;
    // False when the monitoring has an address of its own (AnswerMonitoring):
    // the clients' port then answers /healthz and /metrics with 404.
    bool monitoringOnMainPort = true;
};

class RequestRouter
{
public:
    using Probes = RouterProbes;

    // filesDir empty: nothing is served under /files/.
    RequestRouter(const RestDispatcher& dispatcher, std::string filesDir, Probes probes = {});

    HttpAnswer Answer(const HttpRequest& request) const;
    // The monitoring's own address: GET /healthz and /metrics, 404 for any
    // other path, 405 for any other method.
    HttpAnswer AnswerMonitoring(const HttpRequest& request) const;
    // What serving the request will cost, judged from its method and target.
    RestDispatcher::Cost CostOf(const HttpRequest& request) const;

    static HttpAnswer Refusal(int status, const std::string& text);

    // What a Range header asks of a file of size bytes.
    struct ByteRange
    {
        enum class Kind { Whole, Part, Unsatisfiable } kind;
        std::uint64_t offset, length;
    };
    static ByteRange ParseRange(const std::string& header, std::uint64_t size);

private:
    // The answer of a monitoring path, if path is one.
    std::optional<HttpAnswer> Monitoring(const std::string& path) const;
    HttpAnswer ReleaseFile(const std::string& relative, const std::string& range) const;

    const RestDispatcher& m_dispatcher;
    std::string m_filesDir;
    Probes m_probes;
};

} // namespace quillon::backend

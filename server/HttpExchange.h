// One HTTP request as the back end's routes see it, and the answer they give:
// plain values, so the routes can be called (and fuzzed) without a socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillon::backend {

struct HttpRequest
{
    std::string method;        // "POST", "GET", ...
    std::string target;        // request target as sent, e.g. "/datasnap/rest/C/%22M%22/"
    std::string authorization; // the Authorization header, empty when absent
    std::string body;
    std::string peer; // the caller's address as the connection shows it
};

struct HttpAnswer
{
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra header lines
    // When set, sent instead of body: an answer built once and shared by
    // every connection that sends it, so a slow reader holds no copy.
    std::shared_ptr<const std::string> sharedBody;
    // Sent after this pause (the connection waits, no thread does).
    std::chrono::milliseconds hold{0};
    // When set, the body's bytes are added here once they are written.
    std::atomic<std::uint64_t>* sentBytes = nullptr;
};

} // namespace quillon::backend

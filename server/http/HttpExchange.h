// One HTTP request as the back end's routes see it, and the answer they give:
// plain values, so the routes can be called (and fuzzed) without a socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
    std::string peer;  // the caller's address as the connection shows it
    std::string range; // the Range header, empty when absent
};

// Part of a file on disk, sent in pieces as the client takes them.
struct FileSlice
{
    std::string path;
    std::uint64_t offset = 0, length = 0;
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
    // When set, the body's bytes are added here as they are written.
    std::atomic<std::uint64_t>* sentBytes = nullptr;
    // When set, the body is this part of a file instead of body; the
    // Content-Length is its length.
    std::optional<FileSlice> file;

    static HttpAnswer Text(int status, std::string contentType, std::string body)
    {
        HttpAnswer answer;
        answer.status = status;
        answer.contentType = std::move(contentType);
        answer.body = std::move(body);
        return answer;
    }
};

} // namespace quillon::backend

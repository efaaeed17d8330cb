/*
 * Turns one parsed HTTP request into an HttpAnswer. The target is reduced to a decoded path, and a
 * few GET paths are answered here: the caller's address, the health and metrics probes, and
 * release files. Every other request must be POST and goes to the dispatcher with its
 * authorization, body and peer. Refusal builds each error answer from RestDispatcher::ErrorBody.
 * CostOf decodes the path the same way as Answer, so the cost judgement and the dispatch see the
 * same route.
 */
#include "RequestRouter.h"

#include "RestDispatcher.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillon::backend {

namespace {

// Returns the value of one hex digit of either case, or -1 for any other character; DecodedPath
// treats -1 as a broken escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of a request target: the query cut off, %XX escapes decoded (a
// broken escape stays as it is).
std::string DecodedPath(const std::string& target)
{
    // With no '?', find returns npos and substr(0, npos) keeps the whole target.
    const std::string path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // An escape needs two hex digits after the '%'. In "/a%2Fb", i=2 and 4 < 6, so "%2F"
        // becomes '/' and i moves on to the 'b'. A trailing "%4" fails the bound and is copied as
        // it is.
        if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
            HexValue(path[i + 2]) >= 0) {
            // Any byte can come out here, including '\0' from "%00" and '/' from "%2F", so
            // ReleaseFile judges the decoded path and not the raw target.
            out += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

} // namespace

RequestRouter::RequestRouter(const RestDispatcher& dispatcher, std::string filesDir, Probes probes)
    : m_dispatcher(dispatcher), m_filesDir(std::move(filesDir)), m_probes(std::move(probes))
{
}

HttpAnswer RequestRouter::Refusal(int status, const std::string& text)
{
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = RestDispatcher::ErrorBody(text);
    return answer;
}

HttpAnswer RequestRouter::Answer(const HttpRequest& request) const
{
    const std::string path = DecodedPath(request.target);
    if (request.method == "GET") {
        // The operator's public-address service.
        if (path == "/ip")
            return HttpAnswer{200, "text/plain", request.peer, {}, {}, {}, nullptr};
        // For load balancers and monitoring: no login, no parameters, no
        // account data, one trivial query.
        if (path == "/healthz" && m_probes.storeAnswers) {
            if (m_probes.storeAnswers())
                return HttpAnswer{200, "application/json", "{\"status\":\"ok\"}", {}, {}, {}, nullptr};
            return Refusal(503, "database unavailable");
        }
        // Like /healthz, /metrics exists only when its probe function is set.
        if (path == "/metrics" && m_probes.metrics)
            return HttpAnswer{
                200, "text/plain; version=0.0.4; charset=utf-8", m_probes.metrics(), {}, {}, {}, nullptr};
        // rfind(..., 0) == 0 is a prefix test, and substr(7) drops the 7 characters of "/files/":
        // "/files/a/b.json" yields "a/b.json".
        if (!m_filesDir.empty() && path.rfind("/files/", 0) == 0)
            return ReleaseFile(path.substr(7));
    }
    // GET requests that matched none of the paths above also end here.
    if (request.method != "POST")
        return Refusal(405, "only POST is served");
    const RestDispatcher::Answer a =
        m_dispatcher.Dispatch(path, request.authorization, request.body, request.peer);
    // The dispatcher's prepared and hold values pass through unchanged, and the final slot stays
    // nullptr.
    HttpAnswer out{a.status, "application/json", a.body, {}, a.prepared, a.hold, nullptr};
    if (a.askForLogin)
        out.headers.emplace_back("WWW-Authenticate", "Basic realm=\"quillon\"");
    return out;
}

RestDispatcher::Cost RequestRouter::CostOf(const HttpRequest& request) const
{
    // Anything other than POST, including GET /files/, counts as Cheap.
    return request.method == "POST" ? m_dispatcher.CostOf(DecodedPath(request.target))
                                    : RestDispatcher::Cost::Cheap;
}

HttpAnswer RequestRouter::ReleaseFile(const std::string& relative) const
{
    // Plain names below the folder only: no empty, "." or ".." step, no NUL,
    // no backslash, so a request cannot climb out of it.
    std::filesystem::path rel;
    std::size_t start = 0;
    // The <= bound makes an empty remainder ("/files/") run once and yield an empty step, which
    // gets 404; a trailing slash ("a/") ends in an empty step and gets 404 as well.
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::string step =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step.empty() || step == "." || step == ".." || step.find('\0') != std::string::npos ||
            step.find('\\') != std::string::npos)
            return Refusal(404, "no such file");
        rel /= step;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::path(m_filesDir) / rel;
    // With an error_code a missing path gives false rather than throwing, and directories are
    // refused like missing files.
    if (!std::filesystem::is_regular_file(file, ec))
        return Refusal(404, "no such file");
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        return Refusal(404, "no such file");
    std::ostringstream content;
    // The whole file is read into memory before answering.
    content << in.rdbuf();
    const bool json = file.extension() == ".json";
    // Only answers for release files carry the probe's releaseBytesSent in the slot that other
    // answers leave nullptr.
    return HttpAnswer{200,
                      json ? "application/json" : "application/octet-stream",
                      content.str(),
                      {},
                      {},
                      {},
                      m_probes.releaseBytesSent};
}

} // namespace quillon::backend

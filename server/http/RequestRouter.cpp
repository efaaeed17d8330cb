/*
 * Turns one fully received request into an answer. Answer decodes the target's path, serves the
 * GET routes (caller address, monitoring when it shares the port, release files) and hands every
 * POST to the dispatcher, copying its status, body, shared prepared body and hold into the
 * HttpAnswer. AnswerMonitoring serves only the monitoring paths, for a separate address. CostOf
 * judges a request before its handler runs. File answers carry a FileSlice of path, offset and
 * length instead of a body, after ReleaseFile has confined the name to the release folder and
 * ParseRange has chosen the bytes.
 */
#include "http/RequestRouter.h"

#include "http/RestDispatcher.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>

namespace quillon::backend {

namespace {

// Value of one hex digit in either case; -1 for any other character, which DecodedPath takes as a
// broken escape.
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
    const std::string path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    // Example: "/files/a%2Fb%zz" gives "/files/a/b%zz". A decoded %2F becomes a real slash and a
    // decoded %00 a NUL, and ReleaseFile treats both as it treats typed ones.
    for (std::size_t i = 0; i < path.size(); ++i) {
        // i + 2 < size makes sure both digits exist before they are read, so a '%' in the last two
        // places is copied as it is.
        if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
            HexValue(path[i + 2]) >= 0) {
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
    return HttpAnswer::Text(status, "application/json", RestDispatcher::ErrorBody(text));
}

HttpAnswer RequestRouter::Answer(const HttpRequest& request) const
{
    const std::string path = DecodedPath(request.target);
    // A GET that matches none of these routes falls through to the POST test below and gets 405,
    // as does every other method.
    if (request.method == "GET") {
        // The operator's public-address service.
        if (path == "/ip")
            return HttpAnswer::Text(200, "text/plain", request.peer);
        if (m_probes.monitoringOnMainPort)
            if (auto answer = Monitoring(path))
                return std::move(*answer);
        // substr(7) drops the "/files/" prefix, so "/files/a/b.json" asks ReleaseFile for
        // "a/b.json".
        if (!m_filesDir.empty() && path.rfind("/files/", 0) == 0)
            return ReleaseFile(path.substr(7), request.range);
    }
    if (request.method != "POST")
        return Refusal(405, "only POST is served");
    const RestDispatcher::Answer a =
        m_dispatcher.Dispatch(path, request.authorization, request.body, request.peer);
    HttpAnswer out = HttpAnswer::Text(a.status, "application/json", a.body);
    // Passed on as they are, so the front can send the prepared body in place of the empty text
    // and delay the answer by hold.
    out.sharedBody = a.prepared;
    out.hold = a.hold;
    if (a.askForLogin)
        out.headers.emplace_back("WWW-Authenticate", "Basic realm=\"quillon\"");
    return out;
}

std::optional<HttpAnswer> RequestRouter::Monitoring(const std::string& path) const
{
    // For load balancers and monitoring: no login, no parameters, no
    // account data, one trivial query.
    if (path == "/healthz" && m_probes.storeAnswers) {
        if (m_probes.storeAnswers())
            return HttpAnswer::Text(200, "application/json", "{\"status\":\"ok\"}");
        return Refusal(503, "database unavailable");
    }
    if (path == "/metrics" && m_probes.metrics)
        return HttpAnswer::Text(200, "text/plain; version=0.0.4; charset=utf-8", m_probes.metrics());
    return std::nullopt;
}

HttpAnswer RequestRouter::AnswerMonitoring(const HttpRequest& request) const
{
    if (request.method != "GET")
        return Refusal(405, "only GET is served");
    if (auto answer = Monitoring(DecodedPath(request.target)))
        return std::move(*answer);
    return Refusal(404, "no such page");
}

RestDispatcher::Cost RequestRouter::CostOf(const HttpRequest& request) const
{
    // Only a POST reaches the dispatcher, so every GET route, files included, is judged cheap.
    return request.method == "POST" ? m_dispatcher.CostOf(DecodedPath(request.target))
                                    : RestDispatcher::Cost::Cheap;
}

namespace {

// A decimal count with nothing around it: from_chars rejects a sign or a blank, and a value past
// 64 bits sets ec, so both give nullopt.
std::optional<std::uint64_t> Position(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

RequestRouter::ByteRange RequestRouter::ParseRange(const std::string& header, std::uint64_t size)
{
    ByteRange whole{ByteRange::Kind::Whole, 0, size};
    // One range of bytes is served; anything else (another unit, several
    // ranges, a malformed or reversed one) is ignored and the whole file
    // sent, as a server may.
    if (header.rfind("bytes=", 0) != 0)
        return whole;
    const std::string spec = header.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos)
        return whole;
    const std::string first = spec.substr(0, dash), last = spec.substr(dash + 1);
    // Examples for size 1000: "bytes=-200" gives offset 800, length 200. "bytes=-5000" is clamped
    // to offset 0, length 1000. "bytes=-0" is unsatisfiable.
    if (first.empty()) {
        // The last N bytes.
        const auto suffix = Position(last);
        if (!suffix)
            return whole;
        if (*suffix == 0 || size == 0)
            return {ByteRange::Kind::Unsatisfiable, 0, 0};
        const std::uint64_t length = std::min(*suffix, size);
        return {ByteRange::Kind::Part, size - length, length};
    }
    const auto from = Position(first);
    // An open end stands for the file's last byte. With size 1000, "bytes=500-" gives
    // min(UINT64_MAX, 999) - 500 + 1 = 500 bytes from offset 500, and "bytes=1000-" is
    // unsatisfiable.
    const auto to = last.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : Position(last);
    if (!from || !to || *to < *from)
        return whole;
    if (*from >= size)
        return {ByteRange::Kind::Unsatisfiable, 0, 0};
    return {ByteRange::Kind::Part, *from, std::min(*to, size - 1) - *from + 1};
}

HttpAnswer RequestRouter::ReleaseFile(const std::string& relative, const std::string& rangeHeader) const
{
    // Plain names below the folder only: no empty, "." or ".." step, no NUL,
    // no backslash, so a request cannot climb out of it.
    std::filesystem::path rel;
    // The loop also refuses an empty relative name and a trailing slash, because both leave an
    // empty step.
    std::size_t start = 0;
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
    // A link inside the folder may point anywhere (a release folder copied
    // with its links, a file someone placed there): only a regular file
    // whose real path stays inside the folder is served, and from that path.
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(m_filesDir, ec);
    if (ec)
        return Refusal(404, "no such file");
    const std::filesystem::path file = std::filesystem::canonical(root / rel, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec))
        return Refusal(404, "no such file");
    // A component-wise prefix test. rootEnd at root.end() means every step of root begins file.
    // fileAt at file.end() would mean the name resolved to the folder itself, which is refused as
    // well.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end() || fileAt == file.end())
        return Refusal(404, "no such file");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return Refusal(404, "no such file");
    const bool json = file.extension() == ".json";
    // The range is parsed against the size just read, so Content-Range and the slice agree with
    // the file as it stood then.
    const ByteRange range = ParseRange(rangeHeader, size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        HttpAnswer answer = Refusal(416, "range not satisfiable");
        answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return answer;
    }
    HttpAnswer answer = HttpAnswer::Text(200, json ? "application/json" : "application/octet-stream", {});
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::Part) {
        answer.status = 206;
        answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                                         std::to_string(range.offset + range.length - 1) +
                                                         "/" + std::to_string(size));
    }
    // The body stays empty, and the slice names the resolved real path rather than the name as
    // asked. For a whole file the offset is 0 and the length is the size.
    answer.file = FileSlice{file.string(), range.offset, range.length};
    answer.sentBytes = m_probes.releaseBytesSent;
    return answer;
}

} // namespace quillon::backend

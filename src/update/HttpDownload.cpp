/*
 * Runs one GET on a libcurl easy handle and picks a single Status for it. OnWrite hands each body
 * piece to the caller's sink and OnProgress checks for cancellation; both share one Transfer
 * record on HttpDownload's stack. The callbacks never throw: they set a flag in Transfer and
 * return the value libcurl takes as an abort. Once the transfer ends, HttpDownload reads those
 * flags first, then libcurl's result code, then the HTTP status.
 */
#include "update/HttpDownload.h"

#include "service/CallCancel.h"
#include "service/ServiceConnection.h"

#include <curl/curl.h>

namespace quillon {

namespace {

// The pointers refer to HttpDownload's parameters, which live through the whole curl_easy_perform
// call.
struct Transfer
{
    const std::function<bool(const char*, size_t)>* sink = nullptr;
    const std::function<bool(qint64)>* progress = nullptr;
    CURL* curl = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
    bool cancelled = false;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // Any return value other than n makes libcurl abort the transfer with a write error.
    const size_t n = size * count;
    long code = 0;
    // The status is checked on every piece, so the bodies of non-200 answers never reach the sink
    // and do not count toward maxBytes.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200)
        return n; // an error page: read and dropped
    // Checked before adding. For example, with maxBytes 1000, received 900 and a 200-byte piece,
    // 1100 > 1000 aborts, so the sink never sees a byte past the ceiling; a piece ending exactly
    // at 1000 passes.
    if (t->received + qint64(n) > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->received += qint64(n);
    if (!(*t->sink)(data, n)) {
        t->sinkFailed = true;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // libcurl calls here about once a second even while no byte comes, so a
    // call given up from another thread (CancelScope) ends a stalled
    // transfer within that second.
    if (CurrentCallCancelled() || (t->progress && *t->progress && !(*t->progress)(t->received))) {
        // A non-zero return makes libcurl abort. The flag lets HttpDownload report Cancelled
        // instead of ConnLost. The hook runs only when the std::function is non-empty.
        t->cancelled = true;
        return 1;
    }
    return 0;
}

} // namespace

DownloadResult HttpDownload(const QString& url, const std::function<bool(const char*, size_t)>& sink,
                            qint64 maxBytes, const std::function<bool(qint64)>& progress)
{
    // One process-wide libcurl set-up, shared with the service transport.
    EnsureCurlInitialised();

    DownloadResult result;
    CURL* curl = curl_easy_init();
    // httpCode stays 0 here.
    if (!curl) {
        result.status = DownloadResult::Status::ConnLost;
        result.message = QStringLiteral("libcurl could not start");
        return result;
    }
    Transfer t;
    t.sink = &sink;
    t.progress = &progress;
    t.curl = curl;
    t.maxBytes = maxBytes;
    // Zeroed, so an empty first byte later means libcurl wrote no detail.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    // Both the first request and every redirect are limited to HTTP and HTTPS.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals, which it needs when it runs on worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // A stalled transfer counts as a lost connection after 30 s without data.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Without this, libcurl never calls OnProgress, and neither cancellation path would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(curl);
    // Read before cleanup frees the handle; it stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpCode);
    curl_easy_cleanup(curl);

    using S = DownloadResult::Status;
    // The callback flags come first because their aborts also leave rc as an error, which would
    // otherwise read as ConnLost.
    if (t.cancelled) {
        result.status = S::Cancelled;
    } else if (t.tooLarge) {
        result.status = S::TooLarge;
    } else if (t.sinkFailed) {
        result.status = S::WriteError;
    } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
               rc == CURLE_COULDNT_RESOLVE_PROXY ||
               (rc == CURLE_OPERATION_TIMEDOUT && result.httpCode == 0)) {
        result.status = S::HostUnreachable;
    } else if (rc != CURLE_OK) {
        result.status = S::ConnLost;
    } else if (result.httpCode == 404 || result.httpCode == 410) {
        result.status = S::NotFound;
    } else if (result.httpCode != 200) {
        result.status = S::HttpError;
    }
    if (result.status != S::Ok) {
        // The message prefers libcurl's detailed text, then the description of rc, and otherwise,
        // with rc OK, "HTTP status 404" and the like.
        result.message = errorBuffer[0]
                             ? QString::fromUtf8(errorBuffer)
                             : (rc != CURLE_OK ? QString::fromUtf8(curl_easy_strerror(rc))
                                               : QStringLiteral("HTTP status %1").arg(result.httpCode));
    }
    return result;
}

} // namespace quillon

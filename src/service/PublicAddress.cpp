/*
 * Finds the machine's public address in two steps: a bare TCP connect to the connectivity URL's
 * host, then an HTTP GET of the address URL through libcurl. The GET gathers its body into a byte
 * array through Collect, stops once the body would pass 64 KiB, and is aborted by
 * GiveUpWhenCancelled when the calling thread's cancel flag is set. Any failure along the way
 * gives an empty string.
 */
#include "service/PublicAddress.h"

#include "platform/TcpProbe.h"
#include "service/CallCancel.h"
#include "service/ServiceConnection.h"

#include <QByteArray>
#include <QUrl>
#include <curl/curl.h>

namespace quillon {

namespace {

// An address is a few bytes; anything far larger is not an answer of the
// address service.
constexpr qsizetype MaxBodyBytes = 64 * 1024;
constexpr long ConnectTimeoutMs = 10000;
constexpr long WholeCallTimeoutMs = 30000;
constexpr int ConnectivityTimeoutMs = 3000;

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    // Returning fewer bytes than handed over makes libcurl fail the transfer, so an oversized body
    // ends in an error and an empty result.
    if (body->size() + qsizetype(n) > MaxBodyBytes)
        return 0;
    body->append(data, qsizetype(n));
    return n;
}

// Gives up within about a second once the worker running the fetch is told
// to give up its calls (libcurl asks at least once a second).
int GiveUpWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return CurrentCallCancelled() ? 1 : 0;
}

} // namespace

bool CheckInternetConnection(const QString& url, int timeoutMs)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    // u.port(defaultPort) keeps a port the URL names; without one, https maps to 443 and every
    // other scheme to 80.
    const int defaultPort = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return platform::TcpConnectWithin(u.host().toStdString(), u.port(defaultPort), timeoutMs);
}

QString FetchUrlText(const QString& url)
{
    EnsureCurlInitialised();
    CURL* c = curl_easy_init();
    if (!c)
        return {};
    const QByteArray u = url.toUtf8();
    QByteArray body;
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, WholeCallTimeoutMs);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty proxy string turns proxies off, including those named by environment variables.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, GiveUpWhenCancelled);
    // Progress must be switched on for libcurl to call the transfer-info callback.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    // Both checks are needed: a completed transfer answered with 404 gives CURLE_OK but is still
    // rejected.
    if (rc != CURLE_OK || status < 200 || status > 299)
        return {};
    return QString::fromUtf8(body);
}

QString FetchPublicIP(const QString& connectivityUrl, const QString& publicIpUrl)
{
    // A failed connectivity check skips the GET, so an offline machine waits at most 3 s instead
    // of the GET's longer timeouts.
    if (!CheckInternetConnection(connectivityUrl, ConnectivityTimeoutMs))
        return {};
    return FetchUrlText(publicIpUrl);
}

} // namespace quillon

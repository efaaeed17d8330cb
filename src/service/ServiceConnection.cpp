#include "service/ServiceConnection.h"

#include "service/CallCancel.h"
#include "service/ServiceError.h"
#include "support/SettingCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <curl/curl.h>

namespace quillon {

namespace {

// An answer larger than this is not a server-method result; the call gives up
// instead of filling memory (the biggest real answer is an advertisement
// picture of a few hundred KiB, four characters per byte as JSON numbers).
constexpr qsizetype MaxAnswerBytes = 64 * 1024 * 1024;

int ParseNumber(const QString& name, const QString& value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok || n < 0)
        throw ServiceError(ServiceError::Kind::Settings, QStringLiteral("Invalid value of %1").arg(name));
    return n;
}

// Strips leading and trailing '/' and gives back "part/" (or empty).
QString PathPart(const QString& text)
{
    QString t = text.trimmed();
    while (t.startsWith(QLatin1Char('/')))
        t.remove(0, 1);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t.isEmpty() ? QString() : t + QLatin1Char('/');
}

struct CurlHandle
{
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

struct Answer
{
    QByteArray body;
    bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    if (answer->body.size() + qsizetype(n) > MaxAnswerBytes) {
        answer->tooLarge = true;
        return 0; // makes libcurl abort the transfer
    }
    answer->body.append(data, qsizetype(n));
    return n;
}

// libcurl asks about once a second, and more often while data flows.
int AbortWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return CurrentCallCancelled() ? 1 : 0;
}

[[noreturn]] void TransportError(const QString& text)
{
    throw ServiceError(ServiceError::Kind::Transport, text);
}

} // namespace

namespace {

// libcurl's global set-up runs before main, on the main thread: it must not
// run beside other threads, and the TLS library it starts keeps per-thread
// state for the thread that starts it. Started on a worker, that state was
// freed by the worker's own end, which could come after the TLS library's
// teardown at exit and leak it; the main thread's is freed by that teardown.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
const CurlGlobal g_curlGlobal;

} // namespace

void EnsureCurlInitialised()
{
    // Referring to the set-up keeps it linked into every program that calls.
    (void)g_curlGlobal;
}

ConnectionParams ConnectionParams::Parse(const QString& driverName, const QString& connectionName,
                                         const QStringList& lines)
{
    ConnectionParams p;
    p.driverName = driverName;
    p.connectionName = connectionName;
    if (driverName.compare(QLatin1String("DataSnap"), Qt::CaseInsensitive) != 0)
        throw ServiceError(ServiceError::Kind::Settings, QStringLiteral("Unknown driver %1").arg(driverName));
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1);
        if (name == QLatin1String("communicationprotocol"))
            p.protocol = value.trimmed().toLower();
        else if (name == QLatin1String("hostname"))
            p.hostName = value.trimmed();
        else if (name == QLatin1String("port"))
            p.port = ParseNumber(QStringLiteral("Port"), value);
        else if (name == QLatin1String("urlpath"))
            p.urlPath = PathPart(value);
        else if (name == QLatin1String("datasnapcontext"))
            p.datasnapContext = PathPart(value);
        else if (name == QLatin1String("dsauthenticationuser"))
            p.user = value;
        else if (name == QLatin1String("dsauthenticationpassword"))
            p.password = value;
        else if (name == QLatin1String("connecttimeout"))
            p.connectTimeoutMs = ParseNumber(QStringLiteral("ConnectTimeout"), value);
        else if (name == QLatin1String("communicationtimeout"))
            p.communicationTimeoutMs = ParseNumber(QStringLiteral("CommunicationTimeout"), value);
        else if (name == QLatin1String("dsproxyhost"))
            p.proxyHost = value.trimmed();
        else if (name == QLatin1String("dsproxyport"))
            p.proxyPort = ParseNumber(QStringLiteral("DSProxyPort"), value);
    }
    if (p.protocol != QLatin1String("http") && p.protocol != QLatin1String("https"))
        throw ServiceError(ServiceError::Kind::Settings,
                           QStringLiteral("Unsupported protocol %1").arg(p.protocol));
    if (p.hostName.isEmpty())
        throw ServiceError(ServiceError::Kind::Settings, QStringLiteral("No HostName"));
    if (p.port > 65535)
        throw ServiceError(ServiceError::Kind::Settings, QStringLiteral("Invalid value of Port"));
    if (p.port == 0)
        p.port = p.protocol == QLatin1String("https") ? 443 : 80;
    // A zero timeout would mean "wait for ever" to libcurl; keep the defaults.
    if (p.connectTimeoutMs == 0)
        p.connectTimeoutMs = 5000;
    if (p.communicationTimeoutMs == 0)
        p.communicationTimeoutMs = 20000;
    return p;
}

QString ConnectionParams::MethodUrl(const QString& serverClass, const QString& method) const
{
    // A literal IPv6 address needs brackets in a URL.
    const QString host = hostName.contains(QLatin1Char(':')) && !hostName.startsWith(QLatin1Char('['))
                             ? QLatin1Char('[') + hostName + QLatin1Char(']')
                             : hostName;
    return QStringLiteral("%1://%2:%3/%4%5rest/%6/%22%7%22/")
        .arg(protocol, host, QString::number(port), urlPath, datasnapContext,
             QString::fromLatin1(QUrl::toPercentEncoding(serverClass)),
             QString::fromLatin1(QUrl::toPercentEncoding(method)));
}

ServiceConnection::ServiceConnection(ConnectionParams params) : m_params(std::move(params))
{
    EnsureCurlInitialised();
}

ServiceConnection::~ServiceConnection() = default;

QJsonArray ServiceConnection::CallServerMethod(const QString& serverClass, const QString& method,
                                               const QJsonArray& inParams)
{
    RequireOffMainThread(qPrintable(method));
    if (!m_open)
        TransportError(QStringLiteral("Connection is closed"));
    if (CurrentCallCancelled())
        TransportError(QStringLiteral("Cancelled"));
    CurlHandle h;
    if (!h.curl)
        TransportError(QStringLiteral("Cannot create an HTTP handle"));

    const QByteArray url = m_params.MethodUrl(serverClass, method).toUtf8();
    QJsonObject request;
    request.insert(QStringLiteral("_parameters"), inParams);
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    const QByteArray user = m_params.user.toUtf8();
    const QByteArray password = m_params.password.toUtf8();
    const QByteArray proxy = m_params.proxyHost.toUtf8();
    Answer answer;

    h.headers = curl_slist_append(h.headers, "Content-Type: text/plain;charset=UTF-8");
    h.headers = curl_slist_append(h.headers, "Accept: application/json");
    h.headers = curl_slist_append(h.headers, "If-Modified-Since: Mon, 1 Oct 1990 05:00:00 GMT");
    // No "Expect: 100-continue" round trip: the server answers the whole body.
    h.headers = curl_slist_append(h.headers, "Expect:");

    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
    // One operation, one connection: nothing is kept for a later call.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_params.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(m_params.communicationTimeoutMs));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
    if (!m_params.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // Only the connection's own proxy is used; proxy variables of the
    // environment do not apply to the service connection.
    if (m_params.proxyHost.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
        if (m_params.proxyPort > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, long(m_params.proxyPort));
    }

    ++m_requestsSent;
    const CURLcode rc = curl_easy_perform(c);
    if (answer.tooLarge)
        TransportError(QStringLiteral("Answer too large"));
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        TransportError(QStringLiteral("Cancelled"));
    if (rc != CURLE_OK)
        TransportError(QString::fromUtf8(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t retryAfter = 0;
    curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retryAfter);
    return DecodeMethodAnswer(status, answer.body, long(retryAfter));
}

QJsonArray DecodeMethodAnswer(long status, const QByteArray& body, long retryAfterSeconds)
{
    const auto fail = [&](const QString& text) {
        throw ServiceError(ServiceError::Kind::Transport, text, status, retryAfterSeconds);
    };
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && doc.isObject();
    if (status == 401 || status == 403 || status == 500) {
        if (isObject && doc.object().value(QStringLiteral("error")).isString())
            throw ServiceError(ServiceError::Kind::Server,
                               doc.object().value(QStringLiteral("error")).toString(), status,
                               retryAfterSeconds);
        fail(QStringLiteral("HTTP status %1").arg(status));
    }
    if (status != 200)
        fail(QStringLiteral("HTTP status %1").arg(status));
    if (!isObject)
        fail(QStringLiteral("Answer is not a JSON object"));
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    if (!result.isArray())
        fail(QStringLiteral("Answer has no result"));
    return result.toArray();
}

std::unique_ptr<ServiceConnection> OpenServiceConnection(const ConnectionSettingsSet& set)
{
    QStringList lines;
    for (const QString& line : set.encodedParams)
        lines << DecodeSetting(line);
    return std::make_unique<ServiceConnection>(ConnectionParams::Parse(
        DecodeSetting(set.encodedDriverName), DecodeSetting(set.encodedConnectionName), lines));
}

} // namespace quillon

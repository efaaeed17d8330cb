#include "service/TunnelProxy.h"

#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "support/SettingCodec.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

namespace quillon {

namespace {

// The DSProxyHost and DSProxyPort of the NAT data service's connection set,
// read as the service connection reads them; none when the set is unusable.
TunnelProxy ServiceProxy(const ServiceSettings& services)
{
    const ConnectionSettingsSet& set = services.natData;
    QStringList lines;
    for (const QString& encoded : set.encodedParams)
        lines << DecodeSetting(encoded);
    try {
        const ConnectionParams params = ConnectionParams::Parse(
            DecodeSetting(set.encodedDriverName), DecodeSetting(set.encodedConnectionName), lines);
        return {params.proxyHost, params.proxyPort, {}, {}};
    } catch (const ServiceError&) {
        return {};
    }
}

QString EnvValue(const QProcessEnvironment& env, const char* name)
{
    const QString lower = QString::fromLatin1(name);
    const QString value = env.value(lower);
    return value.isEmpty() ? env.value(lower.toUpper()) : value;
}

// no_proxy: names or domain suffixes separated by commas or blanks; "*"
// means every host.
bool Bypassed(const QProcessEnvironment& env, const QString& host)
{
    const QString list = EnvValue(env, "no_proxy");
    for (QString entry : list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        if (entry == QLatin1String("*"))
            return true;
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (host.compare(entry, Qt::CaseInsensitive) == 0 ||
            host.endsWith(QLatin1Char('.') + entry, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Finding the system's proxy may mean looking for a proxy script on the
// network, seconds each time where there is none; the answer for a relay is
// kept for a few minutes, which every sign-in and relay check then shares.
platform::SystemProxySetting CachedSystemProxyFor(const QString& relayHost)
{
    struct Entry
    {
        platform::SystemProxySetting setting;
        QDeadlineTimer expiry;
    };
    static std::mutex mutex;
    static QHash<QString, Entry> cache;
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(relayHost);
        if (it != cache.constEnd() && !it->expiry.hasExpired())
            return it->setting;
    }
    const platform::SystemProxySetting setting =
        platform::SystemProxyFor((QStringLiteral("https://") + relayHost + QLatin1Char('/')).toStdString());
    std::lock_guard lock(mutex);
    cache.insert(relayHost, {setting, QDeadlineTimer(std::chrono::minutes(5))});
    return setting;
}

TunnelProxy SystemProxy(const QProcessEnvironment& env, const QString& relayHost)
{
    const platform::SystemProxySetting setting = CachedSystemProxyFor(relayHost);
    if (setting.found)
        return ProxyFromSystemSetting(setting, relayHost);
    if (Bypassed(env, relayHost))
        return {};
    // The relay speaks its own protocol over TCP: the proxy for secure
    // connections is the one that allows CONNECT, the plain one the next best.
    QString text = EnvValue(env, "https_proxy");
    if (text.isEmpty())
        text = EnvValue(env, "http_proxy");
    if (text.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return {url.host(), url.port(8080), url.userName(), url.password()};
}

} // namespace

TunnelProxy ProxyFromSystemSetting(const platform::SystemProxySetting& setting, const QString& relayHost)
{
    const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    for (const QString& entry :
         QString::fromStdString(setting.bypassList).split(separators, Qt::SkipEmptyParts)) {
        const bool matches = entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0
                                 ? !relayHost.contains(QLatin1Char('.'))
                                 : QRegularExpression(QRegularExpression::wildcardToRegularExpression(entry),
                                                      QRegularExpression::CaseInsensitiveOption)
                                       .match(relayHost)
                                       .hasMatch();
        if (matches)
            return {};
    }
    QString secure, plain, http;
    for (QString entry : QString::fromStdString(setting.proxyList).split(separators, Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString scheme = eq < 0 ? QString() : entry.left(eq).toLower();
        const QString address = eq < 0 ? entry : entry.mid(eq + 1);
        if (scheme == QLatin1String("https") && secure.isEmpty())
            secure = address;
        else if (scheme.isEmpty() && plain.isEmpty())
            plain = address;
        else if (scheme == QLatin1String("http") && http.isEmpty())
            http = address;
    }
    const QString chosen = !secure.isEmpty() ? secure : !plain.isEmpty() ? plain : http;
    if (chosen.isEmpty())
        return {};
    // "host:port", "[v6]:port", or with a scheme in front; port 80 when
    // none is given, as the system takes it.
    const QUrl url = QUrl::fromUserInput(
        chosen.contains(QLatin1String("://")) ? chosen : QStringLiteral("http://") + chosen);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return {url.host(), url.port(80), {}, {}};
}

TunnelProxy ResolveTunnelProxy(const ServiceSettings& services, const QString& relayHost,
                               const QProcessEnvironment& env)
{
    using Mode = TunnelProxyChoice::Mode;
    switch (services.tunnelProxy.mode) {
    case Mode::None:
        return {};
    case Mode::Manual:
        return services.tunnelProxy.manual.IsSet() ? services.tunnelProxy.manual : TunnelProxy{};
    case Mode::System:
        return SystemProxy(env, relayHost);
    case Mode::Auto:
        break;
    }
    const TunnelProxy own = ServiceProxy(services);
    return own.IsSet() ? own : SystemProxy(env, relayHost);
}

RelayReach CheckRelayReachable(const QString& host, int port, const TunnelProxy& proxy)
{
    if (!proxy.IsSet())
        return CheckTcpReachable(host, port) ? RelayReach::Reached : RelayReach::Unreachable;
    EnsureCurlInitialised();
    CURL* c = curl_easy_init();
    if (!c)
        return RelayReach::Unreachable;
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QByteArray target = QStringLiteral("http://%1:%2/").arg(shownHost).arg(port).toUtf8();
    const QByteArray proxyUrl = proxy.Url().toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, target.constData());
    curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.constData());
    // CONNECT to the relay, then stop: nothing is sent to the relay itself.
    curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    const CURLcode rc = curl_easy_perform(c);
    long connectCode = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_cleanup(c);
    if (rc == CURLE_OK)
        return RelayReach::Reached;
    // The proxy answered the CONNECT, but not with a tunnel.
    return connectCode >= 300 ? RelayReach::ProxyRefused : RelayReach::Unreachable;
}

} // namespace quillon

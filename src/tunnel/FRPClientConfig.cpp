/*
 * Builds the frp client's INI lines from the relay and the mappings, screening values for
 * characters that would break a line, and turns a finished line list into the file's bytes.
 */
#include "tunnel/FRPClientConfig.h"

namespace quillon {

namespace {

// CR or LF would start a new line in the file, and NUL would cut the value short.
bool Injects(const QString& value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0));
}

} // namespace

bool BuildFRPClientCfg(QStringList& ns, const RelayDetails& relay, const QList<Mapping>& mappings, bool ipv6,
                       QString* refusal, const QString& proxyUrl)
{
    ns.clear();
    QString refused;
    // Only the first offending label is kept, and the value is still returned, so building runs on
    // and the refusal names the earliest bad field.
    auto value = [&refused](const QString& v, const char* what) -> const QString& {
        if (refused.isEmpty() && Injects(v))
            refused = QString::fromLatin1(what);
        return v;
    };

    ns << QStringLiteral("# client build from Quillon_c Beta") << QStringLiteral("[common]")
       << QStringLiteral("server_addr = ") + value(relay.ipv4, "server_addr")
       << QStringLiteral("server_port = ") + value(relay.listenPort, "server_port")
       << QStringLiteral("auth_token = ") + value(relay.token, "privilege_token")
       << QStringLiteral("privilege_token = ") + relay.token;
    if (!proxyUrl.isEmpty())
        ns << QStringLiteral("http_proxy = ") + value(proxyUrl, "http_proxy");

    // Each mapping section is preceded by an empty line.
    for (const Mapping& m : mappings) {
        const QString& type = m.type;
        ns << QString() << QLatin1Char('[') + value(m.natNameSrv, "section name") + QLatin1Char(']')
           << QStringLiteral("type = ") + value(type, "type");
        if (ipv6)
            ns << QStringLiteral("local_ip = [") + value(m.localIPv6, "local_ip") + QLatin1Char(']');
        else
            ns << QStringLiteral("local_ip = ") + value(m.localIPv4, "local_ip");
        // Only ASCII letters change case: "HTTPS" must not match a type that
        // merely looks like it under some locale's rules.
        QString upper = type;
        for (QChar& ch : upper)
            if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
                ch = QChar(ch.unicode() - 'a' + 'A');
        // Example: type "https" becomes "HTTPS" above and gets no remote_port line, while "tcp"
        // gets one.
        if (upper != QLatin1String("HTTP") && upper != QLatin1String("HTTPS"))
            ns << QStringLiteral("remote_port = ") + value(m.remotePort, "remote_port");
        ns << QStringLiteral("local_port = ") + value(m.localPort, "local_port")
           << QStringLiteral("subdomain = ") + value(m.subdomain, "subdomain")
           << QStringLiteral("authentication_timeout=0") << QStringLiteral("use_compression = true")
           << QStringLiteral("use_encryption = true");
    }
    // Everything built so far is dropped, so no caller can write a configuration that holds an
    // injected line.
    if (!refused.isEmpty()) {
        ns.clear();
        if (refusal)
            *refusal = refused;
        return false;
    }
    return true;
}

// Each line is encoded on its own; an empty list gives an empty array.
QByteArray FRPClientCfgBytes(const QStringList& ns)
{
    QByteArray bytes;
    for (const QString& line : ns) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace quillon

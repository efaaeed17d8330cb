#include "tunnel/FRPClientConfig.h"

#include "tunnel/MappingTableModel.h"

namespace quillon {

namespace {

bool Injects(const QString& value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0));
}

} // namespace

bool BuildFRPClientCfg(QStringList& ns, const RelayValues& relay, const MappingTableModel& grid, bool ipv6,
                       QString* refusal)
{
    ns.clear();
    QString refused;
    auto value = [&refused](const QString& v, const char* what) -> const QString& {
        if (refused.isEmpty() && Injects(v))
            refused = QString::fromLatin1(what);
        return v;
    };

    ns << QStringLiteral("# client build from Quillon_c Beta") << QStringLiteral("[common]")
       << QStringLiteral("server_addr = ") + value(relay.serverAddr, "server_addr")
       << QStringLiteral("server_port = ") + value(relay.serverPort, "server_port")
       << QStringLiteral("auth_token = ") + value(relay.token, "privilege_token")
       << QStringLiteral("privilege_token = ") + relay.token;

    using M = MappingTableModel;
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (!grid.IsChecked(row))
            continue;
        const QString type = grid.Cell(row, M::ColType);
        ns << QString()
           << QLatin1Char('[') + value(grid.Cell(row, M::ColNatNameSrv), "section name") + QLatin1Char(']')
           << QStringLiteral("type = ") + value(type, "type");
        if (ipv6)
            ns << QStringLiteral("local_ip = [") + value(grid.Cell(row, M::ColLocalIPv6), "local_ip") +
                      QLatin1Char(']');
        else
            ns << QStringLiteral("local_ip = ") + value(grid.Cell(row, M::ColLocalIPv4), "local_ip");
        // Only ASCII letters change case: "HTTPS" must not match a type that
        // merely looks like it under some locale's rules.
        QString upper = type;
        for (QChar& ch : upper)
            if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
                ch = QChar(ch.unicode() - 'a' + 'A');
        if (upper != QLatin1String("HTTP") && upper != QLatin1String("HTTPS"))
            ns << QStringLiteral("remote_port = ") + value(grid.Cell(row, M::ColNatPort), "remote_port");
        ns << QStringLiteral("local_port = ") + value(grid.Cell(row, M::ColLocalPort), "local_port")
           << QStringLiteral("subdomain = ") + value(grid.Cell(row, M::ColSubdomain), "subdomain")
           << QStringLiteral("authentication_timeout=0") << QStringLiteral("use_compression = true")
           << QStringLiteral("use_encryption = true");
    }
    if (!refused.isEmpty()) {
        ns.clear();
        if (refusal)
            *refusal = refused;
        return false;
    }
    return true;
}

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

// A setting.ini section that points every address the client may contact at a
// closed port on loopback, for tests that start the client without a back end.
#pragma once

#include <QFile>
#include <QString>

namespace quillon::test {

inline QString loopbackServicesSection()
{
    const QString set = QStringLiteral("CommunicationProtocol=http;HostName=127.0.0.1;Port=9");
    return QStringLiteral("[QUILLON_SERVICES]\r\nNatData=%1\r\nControl=%1\r\nPlatform=%1\r\n"
                          "PublicIpUrl=http://127.0.0.1:9/\r\nConnectivityUrl=http://127.0.0.1:9/\r\n")
        .arg(set);
}

inline bool writeLoopbackSettings(const QString& settingsFile, const QString& extra = QString())
{
    QFile f(settingsFile);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write((loopbackServicesSection() + extra).toUtf8()) > 0;
}

} // namespace quillon::test

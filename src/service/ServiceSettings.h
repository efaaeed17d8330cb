// Where the three services and the helper URLs are: built-in values from the
// build, optionally overridden by the "QUILLON_SERVICES" section of setting.ini.
#pragma once

#include "service/TunnelProxy.h"

#include <QString>
#include <QStringList>

namespace quillon {

// One service's connection settings, each item stored three times
// Base64-encoded as the program carries it.
struct ConnectionSettingsSet
{
    QString encodedDriverName;
    QString encodedConnectionName;
    QStringList encodedParams; // "Name=Value" lines
};

struct ServiceSettings
{
    ConnectionSettingsSet natData;
    ConnectionSettingsSet control;
    ConnectionSettingsSet platform;
    QString publicIpUrl;
    QString connectivityUrl;
    QString updateKey;             // default "740398"
    QString updatePublicKey;       // Ed25519 public key of releases, hexadecimal
    TunnelProxyChoice tunnelProxy; // how the tunnel reaches its relay ([QUILLON_C])

    // Built-in values, then whatever the "QUILLON_SERVICES" section of
    // settingsFile overrides.
    static ServiceSettings Load(const QString& settingsFile);
};

} // namespace quillon

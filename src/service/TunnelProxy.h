// Where the tunnel's HTTP proxy comes from for a relay (the choice itself is
// model/TunnelProxyChoice.h), and the relay check made through it.
#pragma once

#include "model/TunnelProxyChoice.h"
#include "platform/SystemProxy.h"

#include <QProcessEnvironment>
#include <QString>

namespace quillon {

struct ServiceSettings;

// The proxy for the relay at relayHost; not set when none applies. env: the
// environment the system proxy is read from. May take seconds (a proxy
// script): not for the GUI thread.
TunnelProxy ResolveTunnelProxy(const ServiceSettings& services, const QString& relayHost,
                               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The proxy for relayHost out of the system's setting: the "https=" entry of
// the list first (the one that allows CONNECT), else a plain "host:port"
// entry, else the "http=" one; none when the bypass list names the host
// ("<local>" for names without a dot, "*" wildcards).
TunnelProxy ProxyFromSystemSetting(const platform::SystemProxySetting& setting, const QString& relayHost);

enum class RelayReach {
    Reached,
    Unreachable,  // refused, timed out, or the name not found
    ProxyRefused, // the proxy would not open a connection to the relay (or wants a login we lack)
};

// Opens a connection to host:port (through proxy when it is set, with
// CONNECT) and closes it again: the relay check of the sign-in.
RelayReach CheckRelayReachable(const QString& host, int port, const TunnelProxy& proxy);

} // namespace quillon

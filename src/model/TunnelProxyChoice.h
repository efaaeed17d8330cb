// The HTTP proxy the tunnel reaches its relay through, on networks (offices,
// schools) where nothing else gets out. The frp client goes through it with
// CONNECT, and so does the relay check of the sign-in, so that both see the
// relay the same way.
//
// Where it comes from ("ProxyMode" in the [QUILLON_C] section of setting.ini):
//   absent   the NAT data service's own proxy (DSProxyHost, DSProxyPort),
//            else the system's
//   none     no proxy
//   system   on Windows the current user's proxy settings (a proxy script
//            resolved for the relay included), else the environment's
//            https_proxy / http_proxy (either case), unless no_proxy names
//            the relay
//   manual   ProxyHost and ProxyPort (ProxyUser with its password in the
//            secret store, when the proxy asks for a login)
#pragma once

#include <QString>

namespace quillon {

class CredentialStore;

struct TunnelProxy
{
    QString host;
    int port = 0;
    QString user;
    QString password;

    bool IsSet() const { return !host.isEmpty() && port > 0; }
    // http://[user:password@]host:port, user and password percent-encoded.
    QString Url() const;
};

// The choice as setting.ini holds it.
struct TunnelProxyChoice
{
    enum class Mode { Auto, None, System, Manual };
    Mode mode = Mode::Auto;
    TunnelProxy manual; // Manual: host, port and user

    static TunnelProxyChoice Load(const QString& settingsFile);
    // Writes the choice into setting.ini (never the password); throws
    // IniWriteError.
    void Save(const QString& settingsFile) const;
    // Fills the manual proxy's password from store, when a manual proxy with
    // a user is chosen (the store is asked nothing otherwise).
    void ReadPassword(CredentialStore* store);
};

// The name the manual proxy's password is kept under in the secret store,
// beside the accounts' own: "proxy:USER@HOST:PORT".
QString ProxyCredentialAccount(const TunnelProxy& proxy);

} // namespace quillon

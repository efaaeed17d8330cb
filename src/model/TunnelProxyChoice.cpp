/*
 * Reads and writes the tunnel proxy choice as plain keys of one ini section, builds the proxy URL,
 * and fills a manual proxy's password from a credential store. The credential is stored under a
 * name built from user, host and port. Load and Save round-trip mode, host, port and user. The
 * password never passes through the ini file and only arrives through ReadPassword after Load.
 */
#include "model/TunnelProxyChoice.h"

#include "support/CredentialStore.h"
#include "support/IniFile.h"

#include <QUrl>

namespace quillon {

namespace {

const QString Section = QStringLiteral("QUILLON_C");

} // namespace

QString TunnelProxy::Url() const
{
    QString url = QStringLiteral("http://");
    if (!user.isEmpty()) {
        url += QString::fromLatin1(QUrl::toPercentEncoding(user));
        if (!password.isEmpty())
            url += QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(password));
        url += QLatin1Char('@');
    }
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return url + shownHost + QLatin1Char(':') + QString::number(port);
}

TunnelProxyChoice TunnelProxyChoice::Load(const QString& settingsFile)
{
    TunnelProxyChoice choice;
    const QString mode =
        IniReadString(settingsFile, Section, QStringLiteral("ProxyMode"), {}).trimmed().toLower();
    // Any other or missing value leaves the default Auto mode.
    if (mode == QLatin1String("none"))
        choice.mode = Mode::None;
    else if (mode == QLatin1String("system"))
        choice.mode = Mode::System;
    else if (mode == QLatin1String("manual"))
        choice.mode = Mode::Manual;
    choice.manual.host = IniReadString(settingsFile, Section, QStringLiteral("ProxyHost"), {}).trimmed();
    // A non-numeric or missing port reads as 0, which IsSet treats as no proxy.
    choice.manual.port =
        IniReadString(settingsFile, Section, QStringLiteral("ProxyPort"), {}).trimmed().toInt();
    choice.manual.user = IniReadString(settingsFile, Section, QStringLiteral("ProxyUser"), {}).trimmed();
    return choice;
}

void TunnelProxyChoice::Save(const QString& settingsFile) const
{
    static const QString names[] = {QString(), QStringLiteral("none"), QStringLiteral("system"),
                                    QStringLiteral("manual")};
    // Indexed by the enum's order; Auto maps to the empty entry, so its key is removed and a later
    // Load falls back to Auto.
    const QString modeName = names[int(mode)];
    if (modeName.isEmpty())
        IniDeleteKey(settingsFile, Section, QStringLiteral("ProxyMode"));
    else
        IniWriteString(settingsFile, Section, QStringLiteral("ProxyMode"), modeName);
    IniWriteString(settingsFile, Section, QStringLiteral("ProxyHost"), manual.host);
    IniWriteString(settingsFile, Section, QStringLiteral("ProxyPort"),
                   manual.port > 0 ? QString::number(manual.port) : QString());
    IniWriteString(settingsFile, Section, QStringLiteral("ProxyUser"), manual.user);
}

void TunnelProxyChoice::ReadPassword(CredentialStore* store)
{
    if (!store || mode != Mode::Manual || manual.user.isEmpty() || !manual.IsSet())
        return;
    QString password;
    if (store->ReadPassword(ProxyCredentialAccount(manual), password) == CredentialStore::ReadResult::Found)
        manual.password = password;
}

QString ProxyCredentialAccount(const TunnelProxy& proxy)
{
    return QStringLiteral("proxy:%1@%2:%3").arg(proxy.user, proxy.host).arg(proxy.port);
}

} // namespace quillon

/*
 * Builds the settings of the three services and the helper values from what the build carries,
 * then lets the "QUILLON_SERVICES" section of the given INI file override them. Each service set
 * starts with the built-in encoded driver name, connection name and parameter lines. A non-blank
 * override replaces only the parameter lines, encoding each item the way the built-in ones are
 * stored. The four text values fall back to their built-in text whenever the key reads as empty.
 * The tunnel proxy choice is loaded separately.
 */
#include "service/ServiceSettings.h"

#include "QuillonConfig.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"

#include <iterator>

namespace quillon {

namespace {

const QString Section = QStringLiteral("QUILLON_SERVICES");

// The array is taken by reference so that N is deduced and the range loop sees every built-in
// line; each C string is read as Latin-1.
template <std::size_t N> ConnectionSettingsSet BuiltInSet(const char* const (&params)[N])
{
    ConnectionSettingsSet set;
    set.encodedDriverName = QString::fromLatin1(config::ServiceDriverEncoded);
    set.encodedConnectionName = QString::fromLatin1(config::ServiceConnectionEncoded);
    for (const char* p : params)
        set.encodedParams << QString::fromLatin1(p);
    return set;
}

// A "Name=Value;Name=Value" override replaces the whole parameter list of a
// set; it is stored in the same encoded form as the built-in lines.
void ApplyOverride(ConnectionSettingsSet& set, const QString& settingsFile, const QString& key)
{
    // The driver and connection names always stay built-in; only the parameter lines can change.
    // For example, " HostName=a;;Port=8080 " becomes the two encoded lines "HostName=a" and
    // "Port=8080". A value of only spaces leaves the built-in lines in place.
    const QString text = IniReadString(settingsFile, Section, key, QString());
    if (text.trimmed().isEmpty())
        return;
    set.encodedParams.clear();
    for (const QString& line : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            set.encodedParams << EncodeSetting(trimmed);
    }
}

// Unlike ApplyOverride, this does not trim, so a value of spaces is used as it stands; only an
// absent or empty key falls back.
QString OverrideText(const QString& settingsFile, const QString& key, const char* builtIn)
{
    const QString value = IniReadString(settingsFile, Section, key, QString());
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

} // namespace

ServiceSettings ServiceSettings::Load(const QString& settingsFile)
{
    ServiceSettings s;
    s.natData = BuiltInSet(config::NatDataParamsEncoded);
    s.control = BuiltInSet(config::ControlParamsEncoded);
    s.platform = BuiltInSet(config::PlatformParamsEncoded);
    // The overrides run after all built-ins are in place, so a set whose key is missing keeps its
    // built-in lines.
    ApplyOverride(s.natData, settingsFile, QStringLiteral("NatData"));
    ApplyOverride(s.control, settingsFile, QStringLiteral("Control"));
    ApplyOverride(s.platform, settingsFile, QStringLiteral("Platform"));
    s.publicIpUrl = OverrideText(settingsFile, QStringLiteral("PublicIpUrl"), config::PublicIpUrl);
    s.connectivityUrl =
        OverrideText(settingsFile, QStringLiteral("ConnectivityUrl"), config::ConnectivityUrl);
    s.updateKey = OverrideText(settingsFile, QStringLiteral("UpdateKey"), config::UpdateKey);
    s.updatePublicKey =
        OverrideText(settingsFile, QStringLiteral("UpdatePublicKey"), config::UpdatePublicKey);
    s.tunnelProxy = TunnelProxyChoice::Load(settingsFile);
    return s;
}

} // namespace quillon

// Client settings for the service tests, made the way a user's setting.ini
// makes them: through the QUILLON_SERVICES section.
#pragma once

#include "service/ServiceSettings.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"

#include <QList>
#include <QPair>
#include <QTemporaryDir>

namespace quillon::test {

inline ServiceSettings SettingsFromSection(const QList<QPair<QString, QString>>& entries)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("setting.ini"));
    for (const auto& [key, value] : entries)
        IniWriteString(ini, QStringLiteral("QUILLON_SERVICES"), key, value);
    return ServiceSettings::Load(ini);
}

// A NAT data set of plain lines, encoded as the program keeps them.
inline ConnectionSettingsSet SetFromLines(const QStringList& lines,
                                          const QString& driver = QStringLiteral("DataSnap"))
{
    ConnectionSettingsSet set;
    set.encodedDriverName = EncodeSetting(driver);
    set.encodedConnectionName = EncodeSetting(QStringLiteral("DataSnapCONNECTION"));
    for (const QString& l : lines)
        set.encodedParams << EncodeSetting(l);
    return set;
}

inline ConnectionSettingsSet SetForPort(quint16 port, const QStringList& extra = {})
{
    QStringList lines{QStringLiteral("CommunicationProtocol=http"), QStringLiteral("HostName=127.0.0.1"),
                      QStringLiteral("Port=%1").arg(port)};
    return SetFromLines(lines + extra);
}

} // namespace quillon::test

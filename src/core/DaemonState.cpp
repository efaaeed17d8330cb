/*
 * Turns the mapping grid into flat records of what quillond last knew about its tunnel, writes
 * them as one JSON object and reads them back. FromTable builds the rows from a MappingTable and
 * the live marks. Save writes the account, tunnel flag, update time, client cause and mappings
 * array through a QSaveFile. Load rebuilds the same fields, a missing key giving an empty string
 * or false. LiveState turns the stored mark strings back into a MappingLiveState keyed by each
 * mapping's name.
 */
#include "core/DaemonState.h"

#include "model/Mapping.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#ifdef _WIN32
#include "platform/MachineProtection.h"
#endif

namespace quillon {

QString DaemonState::LiveName(MappingLiveState::State state)
{
    return MappingLiveState::StateName(state);
}

MappingLiveState DaemonState::LiveState() const
{
    MappingLiveState live;
    // The stored strings go back through StateFromName and CauseFromKey, so the record holds only
    // names and keys, never the enums.
    for (const Mapping& m : mappings)
        live.SetMark(m.name, {MappingLiveState::StateFromName(m.live), m.reason, CauseFromKey(m.cause)});
    return live;
}

QString DaemonState::PublicAddressOf(const quillon::Mapping& m, const QString& relayIPv4)
{
    // A web mapping is reached by its web address (the relay serves it on
    // its shared port by name), not by the relay's address and port.
    const QString type = m.type.trimmed().toLower();
    const QString web = m.webAddress.trimmed();
    if ((type == QLatin1String("http") || type == QLatin1String("https")) && !web.isEmpty())
        return web.contains(QLatin1String("://")) ? web : type + QStringLiteral("://") + web;
    return relayIPv4 + QLatin1Char(':') + m.remotePort;
}

QList<DaemonState::Mapping> DaemonState::FromTable(const MappingTable& table, const QString& relayIPv4,
                                                   const MappingLiveState& live)
{
    QList<Mapping> rows;
    for (int r = 0; r < table.RowCount(); ++r) {
        const quillon::Mapping& m = *table.Row(r);
        if (m.id.trimmed().isEmpty())
            continue;
        // The grid writes the public address together with the type.
        const bool withAddress = r < table.mappings.size() || table.damage->Took(MappingField::Type);
        // The mark is looked up by natNameSrv, while the row itself carries natNameCs as its name.
        const MappingLiveState::Mark mark = live.MarkOf(m.natNameSrv);
        rows.append({m.natNameCs, m.type, withAddress ? PublicAddressOf(m, relayIPv4) : QString(),
                     m.localIPv4 + QLatin1Char(':') + m.localPort, LiveName(mark.state), mark.reason,
                     CauseKey(mark.cause)});
    }
    return rows;
}

bool DaemonState::Save(const QString& file, bool othersMayRead) const
{
    QJsonArray list;
    for (const Mapping& m : mappings)
        list.append(QJsonObject{{QStringLiteral("name"), m.name},
                                {QStringLiteral("type"), m.type},
                                {QStringLiteral("public"), m.publicAddress},
                                {QStringLiteral("local"), m.local},
                                {QStringLiteral("live"), m.live},
                                {QStringLiteral("reason"), m.reason},
                                {QStringLiteral("cause"), m.cause}});
    const QJsonObject root{{QStringLiteral("user"), userName},
                           {QStringLiteral("tunnel"), tunnelUp},
                           {QStringLiteral("updated"), updated},
                           {QStringLiteral("mappings"), list},
                           {QStringLiteral("cause"), clientCause}};
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The owner may always read and write; othersMayRead adds read for group and others, never
    // write.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (othersMayRead)
        permissions |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
    out.setPermissions(permissions);
    out.write(QJsonDocument(root).toJson());
    // The target file is replaced only when commit succeeds; on failure the previous record stays
    // as it was.
    if (!out.commit())
        return false;
#ifdef _WIN32
    // The service's folder admits the machine's administration alone; the
    // record says so of itself, the users' windows included.
    if (othersMayRead && !platform::RestrictToMachineAdministration(file.toStdString(), false, true))
        return false;
#endif
    return true;
}

std::optional<DaemonState> DaemonState::Load(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first 1 MiB (1 << 20 bytes) is read, so a longer file is cut short and does not
    // parse as an object.
    const QJsonDocument doc = QJsonDocument::fromJson(in.read(1 << 20));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    DaemonState state;
    state.userName = root.value(QStringLiteral("user")).toString();
    state.tunnelUp = root.value(QStringLiteral("tunnel")).toBool();
    state.updated = root.value(QStringLiteral("updated")).toString();
    state.clientCause = root.value(QStringLiteral("cause")).toString();
    // A missing or non-array "mappings" gives no rows; an entry that is not an object yields a row
    // of empty strings.
    for (const QJsonValue& v : root.value(QStringLiteral("mappings")).toArray()) {
        const QJsonObject m = v.toObject();
        state.mappings.append(
            {m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("type")).toString(),
             m.value(QStringLiteral("public")).toString(), m.value(QStringLiteral("local")).toString(),
             m.value(QStringLiteral("live")).toString(), m.value(QStringLiteral("reason")).toString(),
             m.value(QStringLiteral("cause")).toString()});
    }
    return state;
}

} // namespace quillon

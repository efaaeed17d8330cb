// What `quillond run` last knew about its tunnel, kept in the program folder
// for `quillond status` (the system service's in its state folder, where the
// users' windows read it too): the account, whether the tunnel is up and the
// mappings of the last sign-in with their live marks. No secrets: no
// password, no relay token.
#pragma once

#include "model/MappingLiveState.h"

#include <QList>
#include <QString>
#include <optional>

namespace quillon {

struct Mapping;
struct MappingTable;

struct DaemonState
{
    struct Mapping
    {
        QString name; // the account's name for it
        QString type;
        QString publicAddress; // as the grid shows it
        QString local;         // "IP:PORT"
        // What the tunnel client last said about it: "up", "waiting",
        // "failed" or empty (no client, or a file of an older quillond),
        // with its words ("start error: port already used").
        QString live;
        QString reason;
        // What the words mean (CauseKey); empty when nothing known.
        QString cause;
    };
    static QString LiveName(MappingLiveState::State state);
    // The recorded marks, keyed by the mappings' names.
    MappingLiveState LiveState() const;
    QString userName;
    bool tunnelUp = false;
    QString updated; // local time of the last change
    // Why the last client could not run, when its file is to blame
    // (CauseKey); empty otherwise.
    QString clientCause;
    QList<Mapping> mappings;

    // The mappings as the grid shows them (a mapping without an id is left
    // out; a damaged table's last row as far as it was taken), each with its
    // live mark. relayIPv4: the relay the public addresses point at.
    static QList<Mapping> FromTable(const MappingTable& table, const QString& relayIPv4,
                                    const MappingLiveState& live);
    // What a user types to reach the mapping: a web mapping's web address,
    // otherwise the relay's address and the mapping's port.
    static QString PublicAddressOf(const quillon::Mapping& m, const QString& relayIPv4);

    // Replaced as a whole; owner-only unless othersMayRead (the system
    // service's record, which every user's window shows). False when it
    // cannot be written.
    bool Save(const QString& file, bool othersMayRead = false) const;
    static std::optional<DaemonState> Load(const QString& file);
};

} // namespace quillon

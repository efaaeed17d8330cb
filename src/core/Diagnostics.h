// A report for support: the program's version, the system, the tunnel's
// state, the mappings with their live marks, the last status lines and the
// services' addresses. The window and quillond each fill in what they know;
// Text() writes it with every secret taken out, those the core knows
// (KnownSecrets: passwords, proxy logins, the relay token, the sign-in's
// ids, the machine identity), also as a web address or a "Basic" login
// encodes them, and any "token = ...", "password=..." or "user:password@"
// a line may quote.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillon {

class ClientCore;
struct ServiceSettings;

struct Diagnostics
{
    struct Mapping
    {
        QString name;
        QString type;
        QString publicAddress;
        QString local;
        QString live;   // the mark ("up", "failed", ...); empty: none
        QString reason; // the client's words
        QString cause;  // what they mean, in plain words
    };

    static constexpr int MaxStatusLines = 500;
    // What stands in for a secret in the report.
    static QString Hidden() { return QStringLiteral("***"); }

    QString version = DefaultVersion();
    QString system = DefaultSystem();
    QString tunnel;
    QList<Mapping> mappings;
    QStringList statusLines; // oldest first; only the last MaxStatusLines show
    QStringList serviceAddresses;
    // Values that must not show anywhere in the report.
    QStringList secrets;

    QString Text() const;

    static QString DefaultVersion();
    // The system's name, kernel and processor; not the computer's name.
    static QString DefaultSystem();
    // "name: scheme://host:port/path" of each service and helper address,
    // without user names and passwords.
    static QStringList ServiceAddresses(const ServiceSettings& services);
    // Every secret the core holds or can read: the session's and the
    // remembered password, the relay token, the sign-in's account ids, the
    // machine identity (as sent and as read from the machine now), the
    // services' passwords and the tunnel proxy's.
    static QStringList KnownSecrets(ClientCore& core);
    // text with every secret of at least MinSecretLength characters (any
    // case, also percent-encoded and in Base64), every quoted token or
    // password and the password of every web address replaced by Hidden().
    // A shorter secret, or one inside the program's name, is replaced only
    // where it stands as a whole value ("=x", ": x").
    static QString Scrub(QString text, const QStringList& secrets);
    // Shorter values ("0", an unreadable drive serial) would blank ordinary
    // text wherever they stand.
    static constexpr int MinSecretLength = 4;
};

} // namespace quillon

// A real quillon-backend for the update tests that also serves a release
// folder under /files/ and publishes signed releases into it.
#pragma once

#include "common/BackendProcess.h"
#include "common/MiniHttpServer.h"

#include <QByteArray>
#include <QString>

namespace quillon::test {

// A server that holds every request it is sent: no answer at all, except for
// a path ending in "/quillon", which gets the head and half the body of
// release. Every connection stays open, as on a stalled download.
MiniHttpServer::Handler HeldRelease(const QByteArray& release);

class ReleaseBackend : public BackendProcess
{
public:
    ReleaseBackend();

    QString baseUrl() const; // "http://127.0.0.1:PORT/"
    // Beside the database, so a path that climbs out of it would reach that.
    QString filesFolder() const { return folder() + QStringLiteral("/files"); }
    QString infoUrl() const { return baseUrl() + QStringLiteral("files/info.json"); }

    // A new signing key (written to the temporary folder); returns the public
    // key as hexadecimal text. Later signRelease calls use the newest key.
    QString genKey();
    // Writes name into the release folder.
    bool putFile(const QString& name, const QByteArray& content);
    // Signs the release folder (all files but info.json) as versionDate.
    bool signRelease(const QString& versionDate, const QString& baseUrl = {});

    // QUILLON_SERVICES lines pointing every service and the connectivity
    // check at this server.
    QString servicesSection(const QString& publicKeyHex) const;

private:
    // The back end's private folder (database, release folder, keys).
    QString folder() const;
    QString keyFile() const;
    int m_keys = 0;
};

// A stand-in for the installed program: writes its version and arguments to
// argv.txt beside itself, and the process it was told to wait for (empty:
// none) to waitpid.txt, so a test sees which build was started and how.
QByteArray standIn(const char* version);
// The whole file; empty when it cannot be read.
QByteArray readAll(const QString& path);

} // namespace quillon::test

// The service side of the update paths: where the information file is, as the
// platform service hands it out, and the silent check built on it.
#pragma once

#include <QString>

namespace quillon {

struct ServiceSettings;
class Upgrader;

// Opens the platform connection and calls GetUpdateAddress_20171020 with the
// product name, the user name and the MAC address; returns FADDRESS (emptied
// before the call; the call's Boolean result does not count). Throws
// ServiceError when the connection or the call fails.
QString FetchUpdateAddress(const ServiceSettings& settings, const QString& userName, const QString& mac);

// The background check, run on a worker thread: the connectivity check, the
// address, its decryption with the update key, then the upgrader's silent
// check with localVersionDate as the installed version. upgrader must
// already carry its public key; this sets its address and version date. True
// exactly when a newer, correctly signed release exists; never throws and
// shows nothing.
bool SilentUpdateCheck(const ServiceSettings& settings, const QString& userName, const QString& mac,
                       const QString& localVersionDate, Upgrader& upgrader);

// The release public key of the settings (hexadecimal) as raw bytes; empty
// when it is not 32 bytes of hexadecimal digits.
QByteArray ReleasePublicKey(const ServiceSettings& settings);

} // namespace quillon

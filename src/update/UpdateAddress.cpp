/*
 * Gets the upgrade information file's address from the platform service and runs a silent update
 * check with it. SilentUpdateCheck tests connectivity first, then fetches the hex-encoded DES
 * address and decrypts it with the configured key. It hands the result to the Upgrader with
 * messages off; an empty answer or any exception gives false. ReleasePublicKey turns the
 * configured hex release key into raw bytes.
 */
#include "update/UpdateAddress.h"

#include "service/PublicAddress.h"
#include "service/ServiceConnection.h"
#include "service/ServiceSettings.h"
#include "service/SessionState.h"
#include "service/TUSERVER_ServerMethodsClient.h"
#include "update/HexDesDecrypt.h"
#include "update/Upgrader.h"

#include <QRegularExpression>

namespace quillon {

namespace {
// Same short wait as the public-address fetch's connectivity check.
constexpr int ConnectivityTimeoutMs = 3000;
} // namespace

QString FetchUpdateAddress(const ServiceSettings& settings, const QString& userName, const QString& mac)
{
    // Stays empty when the call fills nothing, and the caller treats that as no update.
    QString address;
    std::unique_ptr<ServiceConnection> connection = OpenServiceConnection(settings.platform);
    {
        TUSERVER_ServerMethodsClient proxy(connection.get());
        (void)proxy.GetUpdateAddress_20171020(SessionState::SoftName(), userName, mac, address);
    }
    connection->Close();
    return address;
}

bool SilentUpdateCheck(const ServiceSettings& settings, const QString& userName, const QString& mac,
                       const QString& localVersionDate, Upgrader& upgrader)
{
    if (!CheckInternetConnection(settings.connectivityUrl, ConnectivityTimeoutMs))
        return false;
    try {
        const QString address = FetchUpdateAddress(settings, userName, mac);
        if (address.isEmpty())
            return false;
        // HexDesDecrypt throws HexStringError on a bad digit; the catch below turns that into
        // false.
        upgrader.InfoFileURL = HexDesDecrypt(address, settings.updateKey);
        upgrader.VersionDate = localVersionDate;
        upgrader.ShowMessages = 0;
        return upgrader.CheckUpdate(true);
    } catch (...) {
        // Any failure of the silent check just leaves the icon hidden.
        return false;
    }
}

QByteArray ReleasePublicKey(const ServiceSettings& settings)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString text = settings.updatePublicKey.trimmed();
    // Only exactly 64 hex digits (32 bytes) are accepted. Anything else gives an empty key, which
    // Verify refuses by its size check.
    if (!hex64.match(text).hasMatch())
        return {};
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace quillon

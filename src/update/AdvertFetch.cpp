#include "update/AdvertFetch.h"

#include "service/ServiceConnection.h"
#include "service/ServiceSettings.h"
#include "service/TQZ_CTRL_SRV_MethodsClient.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace quillon {

QString FileSizeKiloText(const QString& file)
{
    const QFileInfo info(file);
    const qint64 size = info.exists() ? info.size() : -1;
    return QString::number(qint64(std::floor(double(size) / 1024.0 + 0.5)));
}

void FetchAdvertisement(const ConnectionSettingsSet& control, const QString& userName, AdvertStore& store,
                        const QString& advImageFile)
{
    try {
        std::unique_ptr<ServiceConnection> connection = OpenServiceConnection(control);
        TQZ_CTRL_SRV_MethodsClient proxy(connection.get());
        store.Set({});
        QString text, link;
        QByteArray photo;
        const bool ok = proxy.SERVER_GET_ADVER_TESSEL_JSON(userName, text, link, photo);
        store.Set({text, link});
        if (ok) {
            // Written beside and renamed, so the window never loads half a
            // picture while a fetch replaces it.
            QSaveFile out(advImageFile);
            if (out.open(QIODevice::WriteOnly) && out.write(photo) == photo.size())
                out.commit();
        }
        // No usable picture (missing, or under 512 bytes): no cached file.
        if (FileSizeKiloText(advImageFile).toLongLong() == 0)
            QFile::remove(advImageFile);
    } catch (...) {
        // A failed fetch is silent; the display step shows what is there.
    }
}

} // namespace quillon

/*
 * Builds the per-user icon path from Qt's generic data location and writes an icon there;
 * InstallDesktopIcon takes its path from DesktopIconFile and creates missing folders first.
 */
#include "dialogs/DesktopIcon.h"

#include "platform/DesktopShortcut.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillon {

QString DesktopIconFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/icons/hicolor/64x64/apps/") + QLatin1String(platform::DesktopIconName) +
           QStringLiteral(".png");
}

bool InstallDesktopIcon(const QIcon& icon)
{
    if (icon.isNull())
        return false;
    const QString file = DesktopIconFile();
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    QSaveFile out(file);
    // QSaveFile replaces the old icon only on commit, so a failed PNG save leaves any older icon
    // as it was.
    return out.open(QIODevice::WriteOnly) && icon.pixmap(64, 64).save(&out, "PNG") && out.commit();
}

} // namespace quillon

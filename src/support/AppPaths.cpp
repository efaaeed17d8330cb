#include "support/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillon {

namespace {
QString WithSlash(QString folder)
{
    folder = QDir::cleanPath(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool IsSystemProgramFolder(const QString& folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return false;
#else
    const QString f = WithSlash(folder);
    for (const char* root : {"/usr/", "/bin/", "/sbin/"})
        if (f.startsWith(QLatin1String(root)))
            return true;
    return false;
#endif
}
} // namespace

AppPaths AppPaths::ForExecutable(const QString& executablePath, const QString& dataFolder)
{
    const QFileInfo exe(executablePath);
    const QFileInfo folder(exe.absolutePath());
    if (folder.isDir() && folder.isWritable() && !IsSystemProgramFolder(folder.absoluteFilePath()))
        return ForFolder(folder.absoluteFilePath());
    QDir().mkpath(dataFolder);
    return ForFolder(dataFolder);
}

AppPaths AppPaths::ForFolder(const QString& folder)
{
    AppPaths p;
    p.m_appPath = WithSlash(QFileInfo(folder).absoluteFilePath());
    return p;
}

QString DefaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillon");
}

} // namespace quillon

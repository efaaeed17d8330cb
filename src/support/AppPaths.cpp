#include "support/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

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
// Whether a file can really be created in folder. The folder's permission
// bits are not enough: Windows reports a folder in Program Files writable
// when only its read-only attribute is clear, though a user may not create
// anything there, and a full or read-only file system refuses what the bits
// allow.
bool CanCreateFileIn(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quillon-write-check.XXXXXX")));
    return probe.open() && probe.write("x", 1) == 1 && probe.flush();
}
} // namespace

AppPaths AppPaths::ForExecutable(const QString& executablePath, const QString& dataFolder)
{
    const QFileInfo exe(executablePath);
    const QFileInfo folder(exe.absolutePath());
    if (folder.isDir() && !IsSystemProgramFolder(folder.absoluteFilePath()) &&
        CanCreateFileIn(folder.absoluteFilePath()))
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

AppPaths AppPaths::ForService(const QString& settingsFolder, const QString& stateFolder)
{
    AppPaths p = ForFolder(stateFolder);
    p.m_settingsFolder = WithSlash(QFileInfo(settingsFolder).absoluteFilePath());
    return p;
}

QString DefaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillon");
}

} // namespace quillon

#include "daemon/SystemSettingsEdit.h"

#include "core/SystemService.h"
#include "support/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#ifdef _WIN32
#include "platform/MachineProtection.h"

#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillon {

SystemSettingsEdit::SystemSettingsEdit(QString settingsFile) : m_file(std::move(settingsFile)) {}

SystemSettingsEdit::~SystemSettingsEdit()
{
    if (!m_copy.isEmpty())
        QFile::remove(m_copy);
}

namespace {

#ifdef _WIN32
const char* const RightsNeeded = "which needs administrator rights (需要管理员权限: run it from a command "
                                 "prompt opened with \"Run as administrator\")";
#else
const char* const RightsNeeded = "which needs root (sudo)";
#endif

} // namespace

#ifdef _WIN32
QString PrepareSystemFolder()
{
    const QString folder = QDir::cleanPath(SystemSettingsFolder());
    if (!QDir().mkpath(folder))
        return QStringLiteral("%1 cannot be made: the login of the system service is kept there, %2.")
            .arg(QDir::toNativeSeparators(folder), QString::fromUtf8(RightsNeeded));
    if (platform::OnlyAdministrationMayChange(platform::ReadFileAccess(folder.toStdString())))
        return {};
    if (!platform::RestrictToMachineAdministration(folder.toStdString(), true))
        return QStringLiteral("%1 cannot be limited to LocalSystem and the Administrators: %2 "
                              "(error %3).")
            .arg(QDir::toNativeSeparators(folder), QString::fromUtf8(RightsNeeded))
            .arg(::GetLastError());
    return {};
}
#endif

QString SystemSettingsEdit::Begin()
{
    const QFileInfo file(m_file);
    const QString folder = file.absolutePath();
#ifdef _WIN32
    // No package makes the folder on Windows: the first login does.
    if (const QString problem = PrepareSystemFolder(); !problem.isEmpty())
        return problem;
#endif
    // The package makes the folder with the service's group; one made here
    // would have root's, which the service cannot read.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("%1 does not exist: it comes with the quillon package, which makes it "
                              "readable by the group quillon.")
            .arg(folder);
    QTemporaryFile copy(folder + QStringLiteral("/.setting.ini.XXXXXX"));
    if (!copy.open())
        return QStringLiteral("%1 cannot be written: the login of the system service is kept there, %2.")
            .arg(folder, QString::fromUtf8(RightsNeeded));
    if (file.exists()) {
        QFile current(m_file);
        if (!current.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read: the login of the system service is kept there, %2.")
                .arg(m_file, QString::fromUtf8(RightsNeeded));
        const QByteArray bytes = current.readAll();
        if (copy.write(bytes) != bytes.size() || !copy.flush())
            return QStringLiteral("%1 cannot be written.").arg(copy.fileName());
    }
    copy.setAutoRemove(false);
    m_copy = copy.fileName();
    return {};
}

#ifdef _WIN32
void SystemSettingsEdit::Commit()
{
    // Its own list rather than the folder's: the folder may have been made
    // by someone else before.
    if (!platform::RestrictToMachineAdministration(m_copy.toStdString(), false))
        throw IniWriteError(m_file);
    const std::wstring copy = QDir::toNativeSeparators(m_copy).toStdWString();
    const std::wstring file = QDir::toNativeSeparators(m_file).toStdWString();
    if (!::MoveFileExW(copy.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw IniWriteError(m_file);
    m_copy.clear();
}
#else
void SystemSettingsEdit::Commit()
{
    struct stat folder
    {
    };
    const QByteArray copy = QFile::encodeName(m_copy);
    if (::stat(QFile::encodeName(QFileInfo(m_file).absolutePath()).constData(), &folder) != 0 ||
        ::chown(copy.constData(), uid_t(-1), folder.st_gid) != 0 || ::chmod(copy.constData(), 0640) != 0 ||
        ::rename(copy.constData(), QFile::encodeName(m_file).constData()) != 0)
        throw IniWriteError(m_file);
    m_copy.clear();
}

#endif

} // namespace quillon

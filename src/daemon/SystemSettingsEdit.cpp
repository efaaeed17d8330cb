/*
 * Changes the system service's settings file through a copy in the same folder. Begin checks or
 * prepares the folder and copies the current contents into a hidden temporary file. Whatever is
 * written to that copy before Commit replaces the settings file when Commit gives the copy the
 * service's access and renames it over the file. Commit throws IniWriteError on any failed step,
 * and the destructor removes a copy that was never committed. On Windows, the same preparation
 * also makes the service's data, log and state folders.
 */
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
    // Commit clears m_copy on success, so a renamed copy is never deleted here.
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
namespace {

QString Native(const QString& folder)
{
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
}

// The folder made or taken over; a refusal in plain words in problem, what
// was changed in note.
void PrepareFolder(const QString& folder, bool renew, QString& problem, QString& note)
{
    // With renew set, the platform may empty and remake a folder that was open to others (Renewed)
    // rather than only take it over.
    const platform::FolderResult result =
        platform::MakeServiceFolder(QDir::cleanPath(folder).toStdString(), renew);
    switch (result.outcome) {
    case platform::FolderOutcome::Made:
    case platform::FolderOutcome::Kept:
        return;
    case platform::FolderOutcome::TakenOver:
        note = QStringLiteral(
                   "%1 was open to others than SYSTEM and the Administrators: it is theirs alone now.")
                   .arg(Native(folder));
        return;
    case platform::FolderOutcome::Renewed:
        note = QStringLiteral("%1 was open to others than SYSTEM and the Administrators: what it held was "
                              "removed and the folder made afresh, theirs alone.")
                   .arg(Native(folder));
        return;
    case platform::FolderOutcome::Refused:
        break;
    }
    // An error number is shown only when it is nonzero.
    const QString error = result.error ? QStringLiteral(" (error %1)").arg(result.error) : QString();
    problem =
        QStringLiteral("%1 %2%3, so it cannot be kept to SYSTEM and the Administrators, and the system "
                       "service uses no folder others may reach. Remove or rename it (as administrator) "
                       "and try again.")
            .arg(Native(folder), QString::fromStdString(result.why), error);
}

} // namespace

QString PrepareSystemFolder()
{
    const QString folder = SystemSettingsFolder();
    // Without the rights, nothing is attempted and the refusal is the returned problem.
    if (!platform::RunsAsMachineAdministration())
        return QStringLiteral("%1 keeps the login of the system service, %2; nothing was made.")
            .arg(Native(folder), QString::fromUtf8(RightsNeeded));
    QString problem;
    QString note;
    // Renew is false, so the settings folder's contents are never removed; its note is dropped.
    PrepareFolder(folder, false, problem, note);
    return problem;
}

ServiceFolders PrepareServiceFolders(bool withLogs)
{
    ServiceFolders result;
    if (!platform::RunsAsMachineAdministration()) {
        result.problem = QStringLiteral("The system service keeps its files in %1, %2; nothing was made.")
                             .arg(Native(SystemDataFolder()), QString::fromUtf8(RightsNeeded));
        return result;
    }
    // The folder above first: while others may rename what it holds, the
    // folders inside would not stay the ones made.
    struct
    {
        QString folder;
        bool renew;
        bool wanted;
    } const folders[] = {{SystemDataFolder(), false, true},
                         {SystemLogFolder(), true, withLogs},
                         {SystemStateFolder(), true, true}};
    // Stops at the first problem and returns the notes gathered so far. logsReady turns true only
    // after the log folder was prepared, so it stays false when withLogs is false.
    for (const auto& f : folders) {
        if (!f.wanted)
            continue;
        QString note;
        PrepareFolder(f.folder, f.renew, result.problem, note);
        if (!note.isEmpty())
            result.notes.append(note);
        if (!result.problem.isEmpty())
            return result;
        if (f.folder == SystemLogFolder())
            result.logsReady = true;
    }
    return result;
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
    // In the same folder so the later rename stays on one file system and replaces the file in one
    // step; QTemporaryFile fills in the XXXXXX.
    QTemporaryFile copy(folder + QStringLiteral("/.setting.ini.XXXXXX"));
    if (!copy.open())
        return QStringLiteral("%1 cannot be written: the login of the system service is kept there, %2.")
            .arg(folder, QString::fromUtf8(RightsNeeded));
    // Without a current file, the copy stays empty and Commit creates the settings file from it.
    if (file.exists()) {
        QFile current(m_file);
        if (!current.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read: the login of the system service is kept there, %2.")
                .arg(m_file, QString::fromUtf8(RightsNeeded));
        const QByteArray bytes = current.readAll();
        // A short write or failed flush still leaves autoRemove on, so the copy is deleted when
        // this scope ends.
        if (copy.write(bytes) != bytes.size() || !copy.flush())
            return QStringLiteral("%1 cannot be written.").arg(copy.fileName());
    }
    // From here the copy outlives this scope, and m_copy is what the destructor or Commit uses to
    // dispose of it.
    copy.setAutoRemove(false);
    m_copy = copy.fileName();
    // An empty string means success.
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
    // REPLACE_EXISTING overwrites the old settings file; WRITE_THROUGH makes the call return only
    // after the move reaches the disk.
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
    // chown with uid -1 keeps the owner and takes the folder's group, so the service's group can
    // read the file; 0640 gives the owner read and write, the group read, others nothing. The
    // steps run in order, and the first failure throws with m_copy kept for the destructor.
    if (::stat(QFile::encodeName(QFileInfo(m_file).absolutePath()).constData(), &folder) != 0 ||
        ::chown(copy.constData(), uid_t(-1), folder.st_gid) != 0 || ::chmod(copy.constData(), 0640) != 0 ||
        ::rename(copy.constData(), QFile::encodeName(m_file).constData()) != 0)
        throw IniWriteError(m_file);
    m_copy.clear();
}

#endif

} // namespace quillon

// A change of the system service's settings file, made whole or not at all:
// the change goes to a copy beside the file, which then takes the file's
// place owned by the writer (root), in the folder's group (the service's,
// quillon), with mode 0640, so the service can read it and other users
// cannot. On Windows the copy gets an access list for LocalSystem and the
// Administrators only before it takes the file's place.
#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

#ifdef _WIN32
// Makes %ProgramData%\Quillon (or the test hook's folder), or takes over the
// one found there: owner the Administrators, an access list of LocalSystem
// and the Administrators only, handed down to what it holds
// (platform::MakeServiceFolder). Empty when done, else why not in plain
// words. Without administrator rights nothing is made: any user may make
// folders in ProgramData, and one a user made stays theirs.
QString PrepareSystemFolder();

// The folders `run --system` writes into, made or taken over in this order
// before anything is written: %ProgramData%\Quillon, its logs folder (only
// for the service, withLogs) and its state folder, where the tunnel client
// and its configuration go. The logs and state folders are made afresh when
// others could use them. The service does not run from a folder it cannot
// make so.
struct ServiceFolders
{
    // Why the run must not go on, in plain words; empty when every folder is
    // the administration's alone.
    QString problem;
    // What was found and changed, for the log.
    QStringList notes;
    // The logs folder may take the service's log file (even when a later
    // folder failed).
    bool logsReady = false;
};
ServiceFolders PrepareServiceFolders(bool withLogs);
#endif

class SystemSettingsEdit
{
public:
    explicit SystemSettingsEdit(QString settingsFile);
    // Removes a copy that was not committed.
    ~SystemSettingsEdit();
    SystemSettingsEdit(const SystemSettingsEdit&) = delete;
    SystemSettingsEdit& operator=(const SystemSettingsEdit&) = delete;

    // Makes the copy. An empty string when it is made; otherwise why not, in
    // plain words (the folder is missing, or this user may not write it),
    // and nothing has changed.
    QString Begin();
    // The copy to change.
    const QString& Copy() const { return m_copy; }
    // The copy replaces the settings file. Throws IniWriteError.
    void Commit();

private:
    QString m_file;
    QString m_copy;
};

} // namespace quillon

// The program folder and the files the program keeps in it.
#pragma once

#include <QString>

namespace quillon {

class AppPaths
{
public:
    // executablePath: full path of the running executable. The program folder is
    // its folder when a file can really be created there (portable use; the
    // check creates and removes one); otherwise, and
    // always for a copy installed into the system's program folders (/usr,
    // /bin, /sbin, which root can write to but nobody may keep files in),
    // dataFolder.
    static AppPaths ForExecutable(const QString& executablePath, const QString& dataFolder);
    // A program folder given directly (tests).
    static AppPaths ForFolder(const QString& folder);
    // The machine-wide service: its settings in settingsFolder (written by an
    // administrator, read-only to the service), everything it writes while
    // it runs in stateFolder.
    static AppPaths ForService(const QString& settingsFolder, const QString& stateFolder);

    // Program folder with a trailing '/'.
    const QString& AppPath() const { return m_appPath; }
    QString SettingsFile() const
    {
        return m_settingsFolder.isEmpty() ? m_appPath + QStringLiteral("setting.ini")
                                          : m_settingsFolder + QStringLiteral("setting.ini");
    }
    QString AdvImageFile() const { return m_appPath + QStringLiteral("_quillonadvtmp.png"); }
    QString ClientExeFile() const { return m_appPath + ClientExeName(); }
    QString ClientIniFile() const { return m_appPath + QStringLiteral("_quillonfc.ini"); }
    // quillond's account of its last sign-in, read by `quillond status`.
    QString DaemonStateFile() const { return m_appPath + QStringLiteral("quillond.state"); }
    // The files an upgrade moved aside and could not remove yet, for the next
    // start to remove (Upgrader::LeftoverList).
    QString UpgradeLeftoversFile() const { return m_appPath + QStringLiteral("_quillonleftovers.lst"); }

    static QString ClientExeName() { return QStringLiteral("_quillonfc.exe"); }
    // The window and the display-free program. Both supervise every tunnel
    // client their user may end, so neither starts while the other runs for
    // the same user.
    static QString WindowExeName() { return QStringLiteral("quillon"); }
    static QString DaemonExeName() { return QStringLiteral("quillond"); }

private:
    QString m_appPath;
    // Empty: the settings lie in the program folder.
    QString m_settingsFolder;
};

// Per-user data folder used when the executable's folder is not writable.
QString DefaultDataFolder();

} // namespace quillon

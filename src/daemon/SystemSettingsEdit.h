// A change of the system service's settings file, made whole or not at all:
// the change goes to a copy beside the file, which then takes the file's
// place owned by the writer (root), in the folder's group (the service's,
// quillon), with mode 0640, so the service can read it and other users
// cannot. On Windows the copy gets an access list for LocalSystem and the
// Administrators only before it takes the file's place.
#pragma once

#include <QString>

namespace quillon {

#ifdef _WIN32
// Makes %ProgramData%\Quillon (or the test hook's folder) when it is missing
// and gives it an access list for LocalSystem and the Administrators only,
// handed down to what it holds, unless only they may change it already.
// Empty when done, else why not in plain words.
QString PrepareSystemFolder();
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

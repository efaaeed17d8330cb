// A change of the system service's settings file, made whole or not at all:
// the change goes to a copy beside the file, which then takes the file's
// place owned by the writer (root), in the folder's group (the service's,
// quillon), with mode 0640, so the service can read it and other users
// cannot.
#pragma once

#include <QString>

namespace quillon {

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

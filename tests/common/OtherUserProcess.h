// A program of another user: a copy of /bin/sleep under a chosen name, run as
// "nobody" (uid and gid 65534). Needs root, as every test run here has.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <unistd.h>

namespace quillon::test {

class OtherUserProcess
{
public:
    static constexpr uid_t Nobody = 65534;
    static bool Possible() { return ::geteuid() == 0; }

    // Starts `name` as nobody; false when it could not be started.
    bool start(const QString& name)
    {
        if (!m_dir.isValid())
            return false;
        // Nobody must reach the copy: the folder is private by default.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup);
        const QString exe = m_dir.filePath(name);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), exe))
            return false;
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        m_process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                ::_exit(127);
        });
        m_process.start(exe, {QStringLiteral("60")});
        return m_process.waitForStarted(10000) && m_process.state() == QProcess::Running;
    }
    qint64 pid() const { return m_process.processId(); }
    ~OtherUserProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace quillon::test

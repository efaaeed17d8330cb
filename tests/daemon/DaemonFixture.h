// quillond as a user runs it: a copy of the executable in a private program
// folder (so setting.ini and the client's files are the test's own), a real
// quillon-backend and a relay on 127.0.0.1: the relay stand-in for a quillond
// that carries the client stand-in, or a real frps for the shipped quillond.
#pragma once

#include "common/BackendProcess.h"
#include "common/FrpServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace quillon::test {

struct DaemonResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

class DaemonFixture
{
public:
    enum class Relay { Standin, Frps };
    // executable: the quillond build to copy (QUILLOND by default).
    explicit DaemonFixture(const QString& executable = QStringLiteral(QUILLOND),
                           Relay relay = Relay::Standin);
    ~DaemonFixture();
    static QString token() { return QStringLiteral("daemon-relay-token"); }

    // Program folder with quillond in it; setting.ini points at the back end.
    bool start();
    // Adds an account on relay "1" with one tcp and one http mapping.
    bool addAccount(const QString& name, const QString& password);

    QString folder() const { return m_dir->path() + QLatin1Char('/'); }
    QString program() const { return folder() + QStringLiteral("quillond"); }
    QString settingsFile() const { return folder() + QStringLiteral("setting.ini"); }
    BackendProcess& backend() { return *m_backend; }
    // A remote port the relay stand-in answers with "port already used".
    int busyPort() const { return m_busyPort; }

    // The environment of a machine without a display or secret store, with
    // the values given to setEnvironmentValue.
    QProcessEnvironment environment() const;
    void setEnvironmentValue(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }
    // Runs quillond to its end with stdinBytes on a pipe (closed afterwards).
    DaemonResult run(const QStringList& args, const QByteArray& stdinBytes = {}, int timeoutMs = 30000);
    // As run, as the user and group uid with no other groups (setpriv; the
    // test must run as root, and the program folder be open to that user).
    DaemonResult runAsUser(int uid, const QStringList& args);
    // Starts quillond and leaves it running.
    std::unique_ptr<QProcess> launch(const QStringList& args);
    // Waits until the merged output of process holds text.
    static bool waitForOutput(QProcess& process, QString& seen, const QString& text, int timeoutMs = 20000);

private:
    QString m_executable;
    Relay m_relayKind;
    int m_busyPort = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BackendProcess> m_backend;
    std::unique_ptr<QProcess> m_relay;
    std::unique_ptr<FrpServer> m_frps;
    QProcessEnvironment m_extraEnv;
};

} // namespace quillon::test

/*
 * Runs a throwaway PostgreSQL cluster in a temporary folder for tests that choose it through
 * QUILLON_TEST_STORE. The newest server under /usr/lib/postgresql supplies the tools. Each tool
 * runs as a child process through run(), which records the failure output in m_lastError. start()
 * creates the cluster with initdb only once, then starts it with pg_ctl on a loopback port that it
 * keeps across stop() and later starts. createDatabase() and url() reach the cluster on that port.
 */
#include "PostgresCluster.h"

#include <QCollator>
#include <QDir>
#include <QProcess>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

namespace {

// The newest installed server's tools.
QString ServerBin()
{
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric collation puts "9" before "16", so the last entry is the newest major version; with
    // no folder the path is empty, and start() refuses it.
    std::sort(versions.begin(), versions.end(), numeric);
    return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// A loopback port nothing listens on right now.
quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    quint16 port = 0;
    // Binding to port 0 lets the system pick a port; the socket is closed again, so the port is
    // only known to be free at this moment, and 0 comes back on failure.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace

PostgresCluster::PostgresCluster() : m_bin(ServerBin()) {}

PostgresCluster::~PostgresCluster()
{
    stop();
}

bool PostgresCluster::Requested()
{
    return qEnvironmentVariable("QUILLON_TEST_STORE") == QStringLiteral("postgresql");
}

bool PostgresCluster::run(const QString& tool, const QStringList& args)
{
    QProcess p;
    // As root, the tools run as nobody through runuser, because the PostgreSQL server refuses to
    // run as root.
    if (::geteuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{"-u", "nobody", "--", m_bin + "/" + tool} + args);
    else
        p.start(m_bin + "/" + tool, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_lastError =
            tool + ": " + QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        // A tool still running after the 60 s wait is killed, so no stray process outlives the
        // call.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        return false;
    }
    return true;
}

bool PostgresCluster::start()
{
    if (m_running)
        return true;
    if (m_bin.isEmpty() || !m_dir.isValid()) {
        m_lastError = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql");
        return false;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // m_made limits initdb to a single run, so the data survives a stop and a restart.
    if (!m_made) {
        // When the test runs as root the tools run as nobody, so the folder must belong to nobody
        // for initdb to write the data folder into it.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody ||
                ::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                m_lastError = QStringLiteral("cannot hand the cluster folder to nobody");
                return false;
            }
        }
        if (!run(QStringLiteral("initdb"),
                 {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"}))
            return false;
        m_made = true;
    }
    // The port stays the same across a restart, so clients can come back.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        // The first attempt reuses the port of an earlier start, or picks one if there was none; a
        // retry takes a fresh port, since the old one may have been taken in the meantime.
        if (m_port == 0 || attempt > 0)
            m_port = FreePort();
        // -k puts the Unix socket in the temporary folder, which createDatabase() reaches through
        // -h; fsync=off gives up durability for speed in a throwaway cluster.
        const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                               "-c max_connections=200")
                                    .arg(m_dir.path())
                                    .arg(m_port);
        m_running =
            run(QStringLiteral("pg_ctl"), {"-D", data, "-o", options, "-l",
                                           m_dir.filePath(QStringLiteral("server.log")), "-w", "start"});
    }
    return m_running;
}

bool PostgresCluster::stop()
{
    if (!m_running)
        return true;
    // If pg_ctl fails, the cluster still counts as running, so a later stop() or the destructor
    // tries again.
    m_running = !run(QStringLiteral("pg_ctl"),
                     {"-D", m_dir.filePath(QStringLiteral("data")), "-m", "fast", "-w", "stop"});
    return !m_running;
}

bool PostgresCluster::createDatabase(const QString& name)
{
    return run(QStringLiteral("createdb"),
               {"-h", m_dir.path(), "-p", QString::number(m_port), "-U", "postgres", name});
}

QString PostgresCluster::url(const QString& database) const
{
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

} // namespace quillon::test

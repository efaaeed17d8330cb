// A real PostgreSQL server for tests: a cluster made with initdb in a
// temporary folder, listening on 127.0.0.1 at a port picked at run time and
// on a unix socket in the same folder, stopped and removed when the object
// goes away. PostgreSQL refuses to run as root, so under root the cluster
// belongs to, and runs as, the user "nobody".
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillon::test {

class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // initdb (once) and start; waits until the server takes connections.
    bool start();
    // Fast shutdown: open connections are told and closed.
    bool stop();
    bool createDatabase(const QString& name);

    // postgresql://postgres@127.0.0.1:PORT/NAME
    QString url(const QString& database) const;
    quint16 port() const { return m_port; }
    QString lastError() const { return m_lastError; }

    // True when the test run asks for PostgreSQL (QUILLON_TEST_STORE=postgresql).
    static bool Requested();

private:
    bool run(const QString& tool, const QStringList& args);

    QTemporaryDir m_dir;
    QString m_bin; // /usr/lib/postgresql/VERSION/bin
    quint16 m_port = 0;
    bool m_made = false, m_running = false;
    QString m_lastError;
};

} // namespace quillon::test

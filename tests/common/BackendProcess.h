// A real quillon-backend for tests: a private database in a temporary folder,
// served on 127.0.0.1 with a port the system picks, stopped when the object
// goes away. Admin verbs run as separate processes on the same database, also
// while the server runs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quillon::test {

class BackendProcess
{
public:
    struct Mapping
    {
        QString account;
        QString nameSrv;
        QString nameCs;
        QString type = QStringLiteral("tcp");
        int remotePort = 0;
        QString localIp = QStringLiteral("127.0.0.1");
        int localPort = 0;
        QString localIpv6, webAddress, subdomain, memo;
    };

    // executable: path of the built quillon-backend (pass it to the test with
    // DEFINITIONS QUILLON_BACKEND="$<TARGET_FILE:quillon-backend>").
    explicit BackendProcess(const QString& executable);
    ~BackendProcess();
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    // The --db of every later verb and `serve`: a postgresql:// URL instead of
    // the private SQLite file (several processes may then share one database).
    void setDatabase(const QString& location) { m_location = location; }
    // Arguments added to every later `serve` (e.g. --files DIR).
    void setExtraServeArguments(const QStringList& args) { m_extraServeArgs = args; }
    // Starts `serve` and waits (up to 10 s) for its "listening on" line.
    // With a user, the NAT data service requires that HTTP Basic login.
    bool start(const QString& user = {}, const QString& password = {}, const QString& updateKey = {});
    void stop();
    // Starts `serve` again on the port of the last start, with its login, so
    // clients that were set up for it find it again after a stop.
    bool restart();

    quint16 port() const { return m_port; }
    // The port of --admin-listen 127.0.0.1:PORT (in the extra arguments); 0 without.
    quint16 adminPort() const { return m_adminPort; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString databasePath() const; // the private SQLite file
    QString database() const;     // what --db names
    // "http://127.0.0.1:PORT/datasnap/rest/"
    QString restUrl() const;

    // Admin verbs. Each returns false (or an empty id) on failure; lastError()
    // then holds the verb's error output.
    bool addRelay(const QString& id, const QString& name, const QString& ipv4, int port,
                  const QString& token);
    QString addAccount(const QString& name, const QString& password, const QString& relay,
                       const QString& expires = {});
    QString addMapping(const Mapping& mapping);
    bool setAdvert(const QString& text, const QString& link, const QByteArray& picture);
    bool setUpdateAddress(const QString& url);
    bool disableAccount(const QString& name);
    QString list();

    // Runs `quillon-backend VERB --db DB ARGS...`; returns its exit code and
    // fills output (stdout) and lastError() (stderr).
    int runVerb(const QString& verb, const QStringList& args, QString* output = nullptr);
    // Runs `quillon-backend ARGS...` (verbs that take no database); the same
    // answers as runVerb.
    // workingDir: where the tool runs (the test's own folder when empty).
    int runTool(const QStringList& args, QString* output = nullptr, const QString& workingDir = {});
    QString lastError() const { return m_lastError; }

    // The client's QUILLON_SERVICES entries pointing at this server.
    QList<QPair<QString, QString>> serviceSettings() const;
    // The same as INI text, with the "[QUILLON_SERVICES]" header line.
    QString servicesSectionText() const;
    // Writes those entries into the QUILLON_SERVICES section of iniFile.
    void writeServiceSettings(const QString& iniFile) const;

private:
    QString m_executable;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
    quint16 m_adminPort = 0;
    QString m_user, m_password;
    quint16 m_lastPort = 0;
    quint16 m_listenPort = 0; // the next start's port; 0: any
    QString m_location;
    QStringList m_extraServeArgs;
    QString m_lastError;
};

// QUILLON_SERVICES entries (NatData, Control, Platform, and the public-address
// and connectivity URLs at the back end's /ip) for a back end on
// host:port; user and password go into the NAT data set when given.
QList<QPair<QString, QString>> MakeServiceSettings(const QString& host, quint16 port,
                                                   const QString& user = {}, const QString& password = {});
// Writes entries into the QUILLON_SERVICES section of iniFile (as the
// client's settings file holds them).
void WriteServiceSettings(const QString& iniFile, const QList<QPair<QString, QString>>& entries);
QString MakeServicesSectionText(const QString& host, quint16 port, const QString& user = {},
                                const QString& password = {});

} // namespace quillon::test

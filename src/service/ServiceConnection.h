// A connection to one service: the decoded settings set and the HTTP exchange
// of one server-method call in the DataSnap REST dialect.
#pragma once

#include "service/ServiceSettings.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace quillon {

// The DataSnap driver parameters this client understands, decoded.
struct ConnectionParams
{
    QString driverName;
    QString connectionName;
    QString protocol = QStringLiteral("http");
    QString hostName;
    int port = 0; // 0: the protocol's default
    QString urlPath;
    QString datasnapContext = QStringLiteral("datasnap/");
    QString user;
    QString password;
    int connectTimeoutMs = 5000;
    int communicationTimeoutMs = 20000;
    QString proxyHost;
    int proxyPort = 0;

    // Reads decoded "Name=Value" lines as the DataSnap driver does (names
    // without regard to case, unknown names ignored). Throws ServiceError
    // (Settings) for a driver other than DataSnap, a protocol other than http
    // or https, no host, or a number that is not one.
    static ConnectionParams Parse(const QString& driverName, const QString& connectionName,
                                  const QStringList& lines);

    // {proto}://{host}:{port}/{URLPath/}{DatasnapContext}rest/{class}/%22{method}%22/
    QString MethodUrl(const QString& serverClass, const QString& method) const;
};

class ServiceConnection
{
public:
    explicit ServiceConnection(ConnectionParams params);
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    const ConnectionParams& Params() const { return m_params; }
    bool Connected() const { return m_open; }
    void Close() { m_open = false; }

    // Runs one server method over a fresh HTTP connection: POSTs the
    // in-parameters and returns the "result" array as received. Throws
    // ServiceError: Server for an {"error": text} answer, Transport for
    // anything else that is not a 200 answer carrying a "result" array.
    QJsonArray CallServerMethod(const QString& serverClass, const QString& method,
                                const QJsonArray& inParams);

    // Bookkeeping the tests look at: commands created on this connection and
    // HTTP requests sent through it.
    int CommandsCreated() const { return m_commandsCreated; }
    void NoteCommandCreated() { ++m_commandsCreated; }
    int RequestsSent() const { return m_requestsSent; }

private:
    ConnectionParams m_params;
    bool m_open = true;
    int m_commandsCreated = 0;
    int m_requestsSent = 0;
};

// The "result" array of a server-method answer with HTTP status status and
// body body. Throws ServiceError like ServiceConnection::callServerMethod,
// carrying the status and retryAfterSeconds (the answer's Retry-After).
QJsonArray DecodeMethodAnswer(long status, const QByteArray& body, long retryAfterSeconds = 0);

// Decodes the set (three Base64 steps per item) and opens a connection to its
// service. No traffic happens until the first call. Throws ServiceError.
std::unique_ptr<ServiceConnection> OpenServiceConnection(const ConnectionSettingsSet& set);

// The libcurl global set-up, done before main in every program that calls
// this; calling it before the first handle keeps that set-up linked in.
void EnsureCurlInitialised();

} // namespace quillon

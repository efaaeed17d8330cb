/*
 * Runs a real quillon-backend executable for tests. start launches `serve` on database() and reads
 * its standard output until a "listening on" line gives the port, and stop terminates the process
 * and zeroes the ports. Each admin verb runs as its own short-lived process through runVerb and
 * runTool, which leave the verb's standard error in m_lastError. restart passes m_lastPort through
 * m_listenPort for one start only. The service-settings helpers build the client's
 * QUILLON_SERVICES entries from host(), m_port and the stored login, so they carry port 0 until a
 * start succeeds.
 */
#include "BackendProcess.h"

#include "support/IniFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace quillon::test {

BackendProcess::BackendProcess(const QString& executable) : m_executable(executable) {}

BackendProcess::~BackendProcess()
{
    // Stopping here ends the child process before its QProcess is destroyed.
    stop();
}

QString BackendProcess::databasePath() const
{
    return m_dir.filePath(QStringLiteral("backend.db"));
}

QString BackendProcess::database() const
{
    // With no location set, the SQLite file in the temporary folder is used.
    return m_location.isEmpty() ? databasePath() : m_location;
}

QString BackendProcess::restUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/datasnap/rest/").arg(m_port);
}

bool BackendProcess::start(const QString& user, const QString& password, const QString& updateKey)
{
    // Stopping first lets a second start replace a running server and clears the ports left by the
    // old one.
    stop();
    m_user = user;
    m_password = password;
    // An m_listenPort of 0 lets the server pick any port; only restart sets it to anything else.
    QStringList args{QStringLiteral("serve"), QStringLiteral("--db"), database(), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:%1").arg(m_listenPort)};
    // The password is passed only together with a user: an empty user sends no login flags at all.
    if (!user.isEmpty())
        args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
    if (!updateKey.isEmpty())
        args << QStringLiteral("--update-key") << updateKey;
    args += m_extraServeArgs;
    m_server = std::make_unique<QProcess>();
    // The server's own complaints show up in the test's output.
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(m_executable, args);
    // On a start failure the server is dropped at once, so later calls see no process.
    if (!m_server->waitForStarted(10000)) {
        m_lastError = m_server->errorString();
        m_server.reset();
        return false;
    }
    static const QRegularExpression adminListening(
        QStringLiteral("^admin listening on 127\\.0\\.0\\.1:(\\d+)\\s*$"));
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\s*$"));
    QDeadlineTimer deadline(10000);
    QByteArray pending;
    // The loop ends when the deadline passes or the server exits before reporting its port.
    while (!deadline.hasExpired() && m_server->state() == QProcess::Running) {
        // Waits only when no full line is already buffered; after a timed-out wait, continue
        // re-checks the deadline and the process state.
        if (!m_server->canReadLine() && !m_server->waitForReadyRead(int(deadline.remainingTime())))
            continue;
        // Reads every buffered line, because the admin line can arrive in the same read just
        // before the main one.
        while (m_server->canReadLine()) {
            const QString line = QString::fromUtf8(m_server->readLine());
            // With --admin-listen, the monitoring's address comes first.
            if (const auto admin = adminListening.match(line); admin.hasMatch())
                m_adminPort = quint16(admin.captured(1).toUInt());
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                // Remembered for restart; stop clears m_port but leaves this value.
                m_lastPort = m_port;
                return m_port != 0;
            }
        }
    }
    // Reached on timeout or early exit; stop then ends any process still running.
    m_lastError = QStringLiteral("quillon-backend did not report its port");
    stop();
    return false;
}

bool BackendProcess::restart()
{
    // The fixed port applies to this start only and is reset to 0 afterwards. No update key is
    // passed again.
    m_listenPort = m_lastPort;
    const bool started = start(m_user, m_password);
    m_listenPort = 0;
    return started;
}

void BackendProcess::stop()
{
    if (!m_server)
        return;
    // Asks for a graceful exit first and kills the process only if it is still running after 5 s.
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
    m_server.reset();
    // After a stop, port() and adminPort() report 0.
    m_port = 0;
    m_adminPort = 0;
}

int BackendProcess::runVerb(const QString& verb, const QStringList& args, QString* output)
{
    // The verb and its --db come first, so a verb "list" with no args runs "list --db
    // <database()>".
    return runTool(QStringList{verb, QStringLiteral("--db"), database()} + args, output);
}

int BackendProcess::runTool(const QStringList& args, QString* output, const QString& workingDir)
{
    // Runs synchronously with a 30 s limit, separately from any running server.
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(m_executable, args);
    // A hung tool is killed, lastError names its first argument, and the result is -1.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        m_lastError = QStringLiteral("%1 did not finish").arg(args.value(0));
        return -1;
    }
    // Standard error replaces m_lastError on every finished run, including successful ones.
    m_lastError = QString::fromUtf8(p.readAllStandardError());
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    // A crash yields -1, so callers comparing with 0 treat it as failure.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool BackendProcess::addRelay(const QString& id, const QString& name, const QString& ipv4, int port,
                              const QString& token)
{
    return runVerb(QStringLiteral("add-relay"), {QStringLiteral("--id"), id, QStringLiteral("--name"), name,
                                                 QStringLiteral("--ipv4"), ipv4, QStringLiteral("--port"),
                                                 QString::number(port), QStringLiteral("--token"), token}) ==
           0;
}

QString BackendProcess::addAccount(const QString& name, const QString& password, const QString& relay,
                                   const QString& expires)
{
    QStringList args{QStringLiteral("--name"),  name, QStringLiteral("--password"), password,
                     QStringLiteral("--relay"), relay};
    if (!expires.isEmpty())
        args << QStringLiteral("--expires") << expires;
    QString out;
    // On exit code 0 the trimmed standard output is returned as the new id; otherwise the result
    // is empty.
    return runVerb(QStringLiteral("add-account"), args, &out) == 0 ? out.trimmed() : QString();
}

QString BackendProcess::addMapping(const Mapping& m)
{
    QStringList args{QStringLiteral("--account"),     m.account,
                     QStringLiteral("--name-srv"),    m.nameSrv,
                     QStringLiteral("--name-cs"),     m.nameCs,
                     QStringLiteral("--type"),        m.type,
                     QStringLiteral("--remote-port"), QString::number(m.remotePort),
                     QStringLiteral("--local-ip"),    m.localIp,
                     QStringLiteral("--local-port"),  QString::number(m.localPort)};
    // Each optional flag is sent only when its value is non-empty.
    const QPair<QString, QString> optional[] = {{QStringLiteral("--local-ipv6"), m.localIpv6},
                                                {QStringLiteral("--web-address"), m.webAddress},
                                                {QStringLiteral("--subdomain"), m.subdomain},
                                                {QStringLiteral("--memo"), m.memo}};
    for (const auto& [flag, value] : optional)
        if (!value.isEmpty())
            args << flag << value;
    QString out;
    return runVerb(QStringLiteral("add-mapping"), args, &out) == 0 ? out.trimmed() : QString();
}

bool BackendProcess::setAdvert(const QString& text, const QString& link, const QByteArray& picture)
{
    const QString path = m_dir.filePath(QStringLiteral("advert.png"));
    QFile f(path);
    // If the picture cannot be written, false is returned without running the verb, and
    // m_lastError keeps its previous text.
    if (!f.open(QIODevice::WriteOnly) || f.write(picture) != picture.size())
        return false;
    f.close();
    return runVerb(QStringLiteral("set-advert"), {QStringLiteral("--text"), text, QStringLiteral("--link"),
                                                  link, QStringLiteral("--picture"), path}) == 0;
}

bool BackendProcess::setUpdateAddress(const QString& url)
{
    return runVerb(QStringLiteral("set-update-address"), {QStringLiteral("--url"), url}) == 0;
}

bool BackendProcess::disableAccount(const QString& name)
{
    return runVerb(QStringLiteral("disable-account"), {QStringLiteral("--name"), name}) == 0;
}

QString BackendProcess::list()
{
    QString out;
    // The exit code is ignored; whatever the verb printed is returned.
    runVerb(QStringLiteral("list"), {}, &out);
    return out;
}

QList<QPair<QString, QString>> BackendProcess::serviceSettings() const
{
    return MakeServiceSettings(host(), m_port, m_user, m_password);
}

QString BackendProcess::servicesSectionText() const
{
    return MakeServicesSectionText(host(), m_port, m_user, m_password);
}

void BackendProcess::writeServiceSettings(const QString& iniFile) const
{
    WriteServiceSettings(iniFile, serviceSettings());
}

void WriteServiceSettings(const QString& iniFile, const QList<QPair<QString, QString>>& entries)
{
    // Each entry is written by its own IniWriteString call into the QUILLON_SERVICES section.
    for (const auto& [key, value] : entries)
        IniWriteString(iniFile, QStringLiteral("QUILLON_SERVICES"), key, value);
}

QList<QPair<QString, QString>> MakeServiceSettings(const QString& host, quint16 port, const QString& user,
                                                   const QString& password)
{
    const QString common =
        QStringLiteral("CommunicationProtocol=http;HostName=%1;Port=%2").arg(host).arg(port);
    QString nat = common;
    // Only NatData carries the login; Control and Platform get the common string alone.
    if (!user.isEmpty())
        nat += QStringLiteral(";DSAuthenticationUser=%1;DSAuthenticationPassword=%2").arg(user, password);
    // The back end's own public-address service: the client's probes stay on
    // loopback instead of reaching for the built-in public addresses.
    const QString ip = QStringLiteral("http://%1:%2/ip").arg(host).arg(port);
    // PublicIpUrl and ConnectivityUrl both point at the same /ip address.
    return {{QStringLiteral("NatData"), nat},
            {QStringLiteral("Control"), common},
            {QStringLiteral("Platform"), common},
            {QStringLiteral("PublicIpUrl"), ip},
            {QStringLiteral("ConnectivityUrl"), ip}};
}

QString MakeServicesSectionText(const QString& host, quint16 port, const QString& user,
                                const QString& password)
{
    // Every line ends in CRLF, e.g. "[QUILLON_SERVICES]\r\nNatData=...\r\n" and so on for each
    // entry in order.
    QString text = QStringLiteral("[QUILLON_SERVICES]\r\n");
    for (const auto& [key, value] : MakeServiceSettings(host, port, user, password))
        text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
    return text;
}

} // namespace quillon::test

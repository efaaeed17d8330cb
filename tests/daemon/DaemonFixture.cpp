#include "daemon/DaemonFixture.h"

#include "MiniHttpServer.h"
#include "common/RelayStandin.h"

namespace quillon::test {

DaemonFixture::DaemonFixture(const QString& executable, Relay relay)
    : m_executable(executable), m_relayKind(relay)
{
}

DaemonFixture::~DaemonFixture()
{
    if (m_relay) {
        m_relay->kill();
        m_relay->waitForFinished();
    }
}

bool DaemonFixture::start()
{
    // Every start makes a new folder. start must run first, because folder(), program(), backend()
    // and the other calls dereference m_dir and m_backend.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid() || !QFile::copy(m_executable, program()))
        return false;

    int relayPort = 0;
    if (m_relayKind == Relay::Frps) {
        m_frps = std::make_unique<FrpServer>(token());
        if (m_frps->start())
            relayPort = m_frps->bindPort();
    } else {
        m_relay = std::make_unique<QProcess>();
        m_busyPort = MiniHttpServer::closedPort();
        relayPort = StartRelayStandin(*m_relay, QStringLiteral(RELAY_STANDIN), token(),
                                      {QStringLiteral("--busy-port"), QString::number(m_busyPort)});
    }
    if (relayPort == 0)
        return false;

    m_backend = std::make_unique<BackendProcess>(QStringLiteral(QUILLON_BACKEND));
    // The relay is registered before the back end starts. The settings file is written only once
    // the back end runs.
    if (!m_backend->addRelay(QStringLiteral("1"), QStringLiteral("测试线路"), QStringLiteral("127.0.0.1"),
                             relayPort, token()) ||
        !m_backend->start())
        return false;
    m_backend->writeServiceSettings(settingsFile());
    return true;
}

bool DaemonFixture::addAccount(const QString& name, const QString& password)
{
    if (m_backend->addAccount(name, password, QStringLiteral("1")).isEmpty())
        return false;
    BackendProcess::Mapping tcp;
    tcp.account = name;
    tcp.nameSrv = name + QStringLiteral("_ssh");
    tcp.nameCs = QStringLiteral("远程登录");
    // Any free port: with a real frps the remote port is really bound.
    tcp.remotePort = MiniHttpServer::closedPort();
    tcp.localPort = 22;
    // The web mapping keeps the tcp mapping's account and overrides the other fields it needs.
    BackendProcess::Mapping web = tcp;
    web.nameSrv = name + QStringLiteral("_web");
    web.nameCs = QStringLiteral("网站");
    web.type = QStringLiteral("http");
    web.remotePort = 80;
    web.localPort = 8080;
    web.subdomain = name;
    return !m_backend->addMapping(tcp).isEmpty() && !m_backend->addMapping(web).isEmpty();
}

QProcessEnvironment DaemonFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the display and session-bus variables makes quillond see a headless machine.
    // Pointing HOME and XDG_RUNTIME_DIR at the test folder keeps its files there.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    // The texts as written whatever the machine's language: a test that reads
    // another language sets LC_ALL itself.
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Values from setEnvironmentValue go in last, so they override those set above, LC_ALL
    // included.
    env.insert(m_extraEnv);
    return env;
}

namespace {

DaemonResult RunToEnd(const QProcessEnvironment& env, const QString& program, const QStringList& args,
                      const QByteArray& stdinBytes, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    DaemonResult r;
    // A program that cannot start gives the default result: exitCode -1 and empty output.
    if (!p.waitForStarted(10000))
        return r;
    p.write(stdinBytes);
    // Closing stdin after the bytes lets a program that reads to the end of its input go on.
    p.closeWriteChannel();
    // On timeout the process is killed and the default result is returned, so a hang reads as
    // exitCode -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash also gives -1, the same as a timeout or a failed start.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

DaemonResult DaemonFixture::run(const QStringList& args, const QByteArray& stdinBytes, int timeoutMs)
{
    return RunToEnd(environment(), program(), args, stdinBytes, timeoutMs);
}

DaemonResult DaemonFixture::runAsUser(int uid, const QStringList& args)
{
    const QString id = QString::number(uid);
    // setpriv sets the real and effective user and group to uid and drops extra groups before
    // running the copy. This run has no stdin bytes and a fixed 30 s timeout.
    return RunToEnd(environment(), QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                QStringLiteral("--clear-groups"), program()} +
                        args,
                    {}, 30000);
}

std::unique_ptr<QProcess> DaemonFixture::launch(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program(), args);
    // The waitForStarted result is not checked; the caller gets the process either way.
    p->waitForStarted(10000);
    return p;
}

bool DaemonFixture::waitForOutput(QProcess& process, QString& seen, const QString& text, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // seen accumulates across polls and across calls, so a text split over two reads still
            // matches. Passing the same seen again waits for later output.
            seen += QString::fromUtf8(process.readAll());
            return seen.contains(text);
        },
        timeoutMs);
}

} // namespace quillon::test

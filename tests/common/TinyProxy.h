// A real HTTP proxy for tests: Debian's tinyproxy on 127.0.0.1, on a port
// picked at run time, allowing CONNECT only to the ports it is told, with an
// optional Basic login. Its log (level Connect) shows every CONNECT it served.
#pragma once

#include "common/MiniHttpServer.h"
#include "common/RawConnection.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace quillon::test {

class TinyProxy
{
public:
    // connectPorts: where CONNECT may go; user empty: no login asked.
    bool start(const QList<quint16>& connectPorts, const QString& user = {}, const QString& password = {})
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tinyproxy")).isEmpty() || !m_dir.isValid())
            return false;
        m_port = MiniHttpServer::closedPort();
        QString conf =
            QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nLogFile \"%2\"\nLogLevel Connect\n"
                           "MaxClients 50\nAllow 127.0.0.1\n")
                .arg(m_port)
                .arg(logFile());
        for (const quint16 p : connectPorts)
            conf += QStringLiteral("ConnectPort %1\n").arg(p);
        if (!user.isEmpty())
            conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
        QFile file(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(conf.toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("tinyproxy"),
                        {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
        if (!m_process.waitForStarted(5000))
            return false;
        // Listening once a connection is taken.
        return QTest::qWaitFor([this] { return RawConnection("127.0.0.1", m_port).connected(); }, 10000);
    }
    ~TinyProxy()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    QString logFile() const { return m_dir.filePath(QStringLiteral("tinyproxy.log")); }
    QString log() const
    {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // CONNECT requests the proxy received for 127.0.0.1:port.
    int connectsTo(quint16 port) const
    {
        return int(log().count(QRegularExpression(
            QStringLiteral("Request \\(file descriptor \\d+\\): CONNECT 127\\.0\\.0\\.1:%1 ").arg(port))));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace quillon::test

// Starts the relay stand-in on a loopback port the system picks and waits for
// the "listening on HOST:PORT" line it prints first.
#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

namespace quillon::test {

// The port the stand-in listens on, or 0 when it did not start within 10 s.
// extraArgs: further options such as --busy-port P.
inline int StartRelayStandin(QProcess& relay, const QString& program, const QString& token,
                             const QStringList& extraArgs = {})
{
    relay.setProcessChannelMode(QProcess::MergedChannels);
    relay.start(program, QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                     QStringLiteral("--token"), token} +
                             extraArgs);
    int port = 0;
    const bool started = QTest::qWaitFor(
        [&] {
            const QString line = QString::fromUtf8(relay.readLine()).trimmed();
            if (line.startsWith(QLatin1String("listening on ")))
                port = line.section(QLatin1Char(':'), -1).toInt();
            return port > 0;
        },
        10000);
    return started ? port : 0;
}

} // namespace quillon::test

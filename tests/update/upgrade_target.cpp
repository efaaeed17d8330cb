// The installed program of test_upgrade_in_place. Its build is told by the
// last 8 bytes of its own file (the test appends them). Started plainly it
// loads plugins/probe.dll beside it, prints "ready BUILD" and runs until its
// standard input ends. Started by an upgrade ("/afterupgrade") it first waits
// for the old copy as the real program does, then writes restarted.txt
// beside itself: its build, whether the wait ended in time, the process it
// waited for, and its arguments.
#include "update/Upgrader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    const QByteArray waitFor = qgetenv(quillon::UpgradeWaitPidVariable);
    const bool waited = quillon::WaitForUpgradedPredecessor(30000);

    QCoreApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();
    QFile self(QCoreApplication::applicationFilePath());
    if (!self.open(QIODevice::ReadOnly) || !self.seek(self.size() - 8))
        return 3;
    const QByteArray build = self.read(8);
    self.close();

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("/afterupgrade"))) {
        QFile out(folder + QStringLiteral("/restarted.txt"));
        if (!out.open(QIODevice::WriteOnly))
            return 4;
        out.write(build + " waited=" + (waited ? "1" : "0") + " pid=" + waitFor +
                  " args=" + args.join(QLatin1Char(' ')).toUtf8() + "\n");
        return 0;
    }

    QLibrary probe(folder + QStringLiteral("/plugins/probe.dll"));
    using Answer = int (*)();
    const auto answer = reinterpret_cast<Answer>(probe.resolve("QuillonProbeAnswer"));
    if (!answer || answer() != 42) {
        std::cout << "no probe: " << probe.errorString().toStdString() << std::endl;
        return 5;
    }
    std::cout << "ready " << build.toStdString() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

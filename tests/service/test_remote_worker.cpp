// The worker that makes the remote calls: answers come back in order on the
// asking thread, a running job's post-backs come there too, in order with the
// answers, a given-up call aborts its transfer and delivers nothing, and
// under the suite's flag a call on the main thread ends the program.
#include "common/LoopbackListener.h"
#include "service/RemoteWorker.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace quillon;
using namespace quillon::test;

namespace {

// One server-method call to a peer that accepts and never answers, with the
// connection's default timeouts (5 s to connect, 20 s in all). The text says
// how it ended.
QString CallSilentPeer(quint16 port)
{
    ConnectionParams params;
    params.hostName = QStringLiteral("127.0.0.1");
    params.port = port;
    ServiceConnection connection(params);
    try {
        connection.CallServerMethod(QStringLiteral("TQZ_Tessel_ServerMethods"), QStringLiteral("Ping"), {});
        return QStringLiteral("answered");
    } catch (const ServiceError& e) {
        return e.Message();
    }
}

} // namespace

class TestRemoteWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersComeBackInOrderOnTheAskingThread()
    {
        RemoteWorker worker;
        QList<int> order;
        QList<bool> onWorker;
        QList<bool> deliveredHere;
        for (int i = 0; i < 5; ++i) {
            worker.Call(
                this,
                [i, &onWorker, main = QThread::currentThread()] {
                    onWorker << (QThread::currentThread() != main);
                    return i;
                },
                [&order, &deliveredHere, this](int n) {
                    order << n;
                    deliveredHere << (QThread::currentThread() == thread());
                });
        }
        QTRY_COMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(onWorker, (QList<bool>(5, true)));
        QCOMPARE(deliveredHere, (QList<bool>(5, true)));
    }

    void aRunningJobHandsCallsBackInOrderBeforeItsAnswer()
    {
        RemoteWorker worker;
        QStringList seen;
        QList<bool> deliveredHere;
        worker.Call(
            this,
            [&worker, &seen, &deliveredHere, this] {
                for (int i = 0; i < 3; ++i) {
                    worker.PostBack([&seen, &deliveredHere, i, this] {
                        seen << QStringLiteral("report %1").arg(i);
                        deliveredHere << (QThread::currentThread() == thread());
                    });
                }
                return QStringLiteral("answer");
            },
            [&seen, &deliveredHere, this](const QString& answer) {
                seen << answer;
                deliveredHere << (QThread::currentThread() == thread());
            });
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("report 0"), QStringLiteral("report 1"),
                                        QStringLiteral("report 2"), QStringLiteral("answer")}));
        QCOMPARE(deliveredHere, (QList<bool>(4, true)));
    }

    void aGivenUpJobHandsNothingMoreBack()
    {
        RemoteWorker worker;
        std::mutex mutex;
        std::condition_variable changed;
        bool givenUp = false;
        QStringList ran;
        bool answered = false;
        worker.Call(
            this,
            [&] {
                // The first post-back gives the job up; the second may be
                // queued by then or not: either way it never runs.
                worker.PostBack([&] {
                    ran << QStringLiteral("first");
                    worker.CancelAll();
                    {
                        std::lock_guard lock(mutex);
                        givenUp = true;
                    }
                    changed.notify_all();
                });
                worker.PostBack([&] { ran << QStringLiteral("second"); });
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return givenUp; });
                lock.unlock();
                // Posted once the job is known to be given up.
                worker.PostBack([&] { ran << QStringLiteral("third"); });
                return 1;
            },
            [&](int) { answered = true; });
        QTRY_VERIFY([&] {
            std::lock_guard lock(mutex);
            return givenUp;
        }());
        // A call asked after the cancel runs after the job, and its answer
        // comes after anything the job handed back.
        int later = 0;
        worker.Call(
            this, [] { return 2; }, [&](int n) { later = n; });
        QTRY_COMPARE(later, 2);
        QCOMPARE(ran, QStringList{QStringLiteral("first")});
        QVERIFY(!answered);
    }

    void givingUpAbortsTheTransferAndDeliversNothing()
    {
        LoopbackListener silent;
        QVERIFY(silent.listening());
        RemoteWorker worker;
        std::atomic<bool> ended{false};
        QString how;
        QElapsedTimer clock;
        bool delivered = false;
        bool queuedRan = false;
        worker.Call(
            this,
            [&] {
                clock.start();
                how = CallSilentPeer(silent.port());
                ended = true;
                return 0;
            },
            [&](int) { delivered = true; });
        // Asked before the stop: never runs.
        worker.Call(
            this,
            [&] {
                queuedRan = true;
                return 0;
            },
            [&](int) { delivered = true; });
        QTest::qWait(300);
        worker.CancelAll();
        // Within the second libcurl takes to look, far from the 20 s timeout.
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 5000);
        QCOMPARE(how, QStringLiteral("Cancelled"));
        // Asked after the stop: runs and answers as usual.
        int later = 0;
        worker.Call(
            this, [] { return 7; }, [&](int n) { later = n; });
        QTRY_COMPARE(later, 7);
        QVERIFY(!queuedRan);
        QVERIFY(!delivered);
    }

    void answerToAClosedAskerIsDropped()
    {
        RemoteWorker worker;
        auto asker = std::make_unique<QObject>();
        bool delivered = false;
        worker.Call(
            asker.get(),
            [] {
                QThread::msleep(200);
                return 1;
            },
            [&](int) { delivered = true; });
        asker.reset();
        int after = 0;
        worker.Call(
            this, [] { return 2; }, [&](int n) { after = n; });
        QTRY_COMPARE(after, 2);
        QVERIFY(!delivered);
    }

    void boundedWaitAndDestructionDuringACall()
    {
        LoopbackListener silent;
        QVERIFY(silent.listening());
        QElapsedTimer clock;
        clock.start();
        {
            RemoteWorker worker;
            QVERIFY(!worker.CallAndWait([port = silent.port()] { CallSilentPeer(port); }, 300));
            QCOMPARE(worker.Pending(), 1);
        }
        // The worker went while the call waited for its answer: it gave the
        // call up instead of waiting out the 20 s timeout.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void callOnTheMainThreadEndsTheProgramUnderTheFlag_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("flag set") << QStringLiteral("1") << true;
        QTest::newRow("flag unset") << QStringLiteral("0") << false;
    }
    void callOnTheMainThreadEndsTheProgramUnderTheFlag()
    {
        QFETCH(QString, flag);
        QFETCH(bool, fatal);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLON_REMOTE_CALLS_OFF_MAIN_THREAD"), flag);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--call-on-main")});
        QVERIFY(child.waitForFinished(30000));
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, fatal);
        QCOMPARE(err.contains(QStringLiteral("remote call Ping made on the main thread")), fatal);
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The child of the last test: one call on the main thread to a closed port.
    if (argc == 2 && qstrcmp(argv[1], "--call-on-main") == 0) {
        quint16 port = 0;
        {
            LoopbackListener closed;
            port = closed.port();
        }
        CallSilentPeer(port);
        return 0;
    }
    TestRemoteWorker test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_remote_worker.moc"

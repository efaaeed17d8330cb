// The recovery's schedule on its own: the waits of its back-offs (doubling,
// capped, spread, lengthened by a Retry-After, started afresh by a success)
// and how a tick tells a resume from sleep.
#include "tunnel/TunnelRecovery.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillon;

class TestRecoverySchedule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void backoff_data()
    {
        QTest::addColumn<int>("firstMs");
        QTest::addColumn<int>("capMs");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("random");         // what the generator returns every time
        QTest::addColumn<QList<int>>("retryAfter"); // seconds, per try (missing: 0)
        QTest::addColumn<QList<int>>("waits");
        const QList<int> none;
        QTest::newRow("sign-in, middle of the spread: 5 s doubling, then 60 s and up")
            << 5000 << 60000 << 0.2 << 0.5 << none << QList<int>{5000, 10000, 20000, 40000, 66000, 66000};
        QTest::newRow("sign-in, shortest spread: never under 60 s at the cap")
            << 5000 << 60000 << 0.2 << 0.0 << none << QList<int>{4000, 8000, 16000, 32000, 60000, 60000};
        QTest::newRow("sign-in, longest spread") << 5000 << 60000 << 0.2 << 0.999999 << none
                                                 << QList<int>{5999, 11999, 23999, 47999, 71999, 71999};
        QTest::newRow("restart: 2 s doubling to 30 s")
            << 2000 << 30000 << 0.0 << 0.3 << none << QList<int>{2000, 4000, 8000, 16000, 30000, 30000};
        QTest::newRow("Retry-After lengthens a wait, bounded to ten minutes")
            << 5000 << 60000 << 0.2 << 0.5 << QList<int>{120, 0, 3600, 1}
            << QList<int>{120000, 10000, 600000, 40000};
    }
    void backoff()
    {
        QFETCH(int, firstMs);
        QFETCH(int, capMs);
        QFETCH(double, jitter);
        QFETCH(double, random);
        QFETCH(QList<int>, retryAfter);
        QFETCH(QList<int>, waits);
        RecoveryBackoff backoff(firstMs, capMs, jitter, [random] { return random; });
        QList<int> got;
        for (int i = 0; i < waits.size(); ++i)
            got << backoff.Next(i < retryAfter.size() ? retryAfter[i] : 0);
        QCOMPARE(got, waits);
        // A success starts the series afresh.
        backoff.Reset();
        QCOMPARE(backoff.Next(), RecoveryBackoff(firstMs, capMs, jitter, [random] { return random; }).Next());
    }

    void wake_data()
    {
        QTest::addColumn<qint64>("wallStep");
        QTest::addColumn<qint64>("steadyStep");
        QTest::addColumn<bool>("woke");
        QTest::newRow("an ordinary tick") << qint64(2000) << qint64(2000) << false;
        QTest::newRow("a late tick of a busy machine") << qint64(9000) << qint64(9000) << false;
        QTest::newRow("the clock set back") << qint64(-3600000) << qint64(2000) << false;
        QTest::newRow("a suspended machine: the wall clock ran on") << qint64(62000) << qint64(2000) << true;
        QTest::newRow("a stopped process: no tick for two minutes")
            << qint64(120000) << qint64(120000) << true;
    }
    void wake()
    {
        QFETCH(qint64, wallStep);
        QFETCH(qint64, steadyStep);
        QFETCH(bool, woke);
        WakeWatch watch;
        const qint64 wall = 1'700'000'000'000, steady = 5000;
        QVERIFY(!watch.Tick(wall, steady)); // the first tick only sets the reference
        QVERIFY(!watch.Tick(wall + 2000, steady + 2000));
        QCOMPARE(watch.Tick(wall + 2000 + wallStep, steady + 2000 + steadyStep), woke);
        // Once: the next ordinary tick is no news.
        QVERIFY(!watch.Tick(wall + 4000 + wallStep, steady + 4000 + steadyStep));
    }

    // What is waited for, what the status counts down, and what ends a wait.
    void waits()
    {
        TunnelRecovery recovery(true, [] { return 0.5; });
        recovery.HoldTimer(true);
        QSignalSpy signIn(&recovery, &TunnelRecovery::SignInDue);
        QSignalSpy restart(&recovery, &TunnelRecovery::RestartDue);
        QSignalSpy recovered(&recovery, &TunnelRecovery::Recovered);

        recovery.SignInUnreachable(TunnelRecovery::Trouble::ServiceUnreachable, 0);
        QVERIFY(recovery.Waiting());
        QCOMPARE(recovery.SecondsLeft(), 5);
        recovery.ShortenWait(); // a network came up
        QCOMPARE(recovery.SecondsLeft(), 2);
        recovery.FireNow();
        QCOMPARE(signIn.size(), 1);
        QVERIFY(recovery.Active() && !recovery.Waiting());
        // Still unreachable: the next wait is twice as long.
        recovery.SignInUnreachable(TunnelRecovery::Trouble::ServiceUnreachable, 0);
        QCOMPARE(recovery.SecondsLeft(), 10);
        recovery.SignedIn();
        QVERIFY(!recovery.Active());
        QCOMPARE(recovered.size(), 0); // not before the client says its mappings are up
        recovery.Healthy();
        QCOMPARE(recovered.size(), 1);
        // After the success the sign-in waits start again at 5 s.
        recovery.SignInUnreachable(TunnelRecovery::Trouble::ServiceUnreachable, 0);
        QCOMPARE(recovery.SecondsLeft(), 5);
        recovery.Stop();
        QVERIFY(!recovery.Waiting() && !recovery.Active());
        recovery.FireNow();
        QCOMPARE(signIn.size(), 1);

        recovery.ClientEnded();
        QCOMPARE(recovery.SecondsLeft(), 2);
        recovery.FireNow();
        QCOMPARE(restart.size(), 1);
        recovery.ClientEnded(); // ended again before its mappings came up
        QCOMPARE(recovery.SecondsLeft(), 4);
        recovery.FireNow();
        recovery.Healthy();
        QCOMPARE(recovered.size(), 2);
        QVERIFY(!recovery.Active());
        recovery.ClientEnded();
        QCOMPARE(recovery.SecondsLeft(), 2);
    }

    void offSchedulesNothing()
    {
        TunnelRecovery recovery(false);
        QSignalSpy restart(&recovery, &TunnelRecovery::RestartDue);
        recovery.SignInUnreachable(TunnelRecovery::Trouble::ServiceUnreachable, 0);
        recovery.ClientEnded();
        recovery.RestartNow();
        QVERIFY(!recovery.Waiting() && !recovery.Active());
        QCOMPARE(restart.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRecoverySchedule)
#include "test_recovery_schedule.moc"

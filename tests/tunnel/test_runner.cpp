// The tunnel runner against real child processes.
#include "support/StatusHub.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillon;

namespace {

const std::string Child = RUNNER_CHILD;

} // namespace

class TestRunner : public QObject
{
    Q_OBJECT

    QObject m_context;
    StatusHub* m_hub = nullptr;
    std::shared_ptr<RunnerHost> m_host;
    QStringList m_texts;
    QList<quint32> m_exitCodes;

    TExecThread* start(const std::vector<std::string>& args)
    {
        TExecThread* th = StartExecThread(args, m_host);
        m_host->SetCliTh(th);
        return th;
    }
    bool waitDown()
    {
        return QTest::qWaitFor([this] { return m_host->cliTh() == nullptr; }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        m_hub = new StatusHub;
        m_texts.clear();
        m_exitCodes.clear();
        m_hub->AddStatusListener(this, [this](const QString& text, int) { m_texts << text; });
        m_host = std::make_shared<RunnerHost>(&m_context, m_hub);
        m_host->onRunnerEnded = [this](TExecThread*, quint32 code) { m_exitCodes << code; };
    }
    void cleanup()
    {
        // Every test ends with its runners gone from the list.
        QTRY_VERIFY_WITH_TIMEOUT(m_host->Alive().isEmpty(), 10000);
        QVERIFY(m_host->List().IsEmpty());
        m_host->Close();
        m_host.reset();
        delete m_hub;
    }

    void silentChildClearsCliThAndReportsItsExitCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("0") << "0";
        QTest::newRow("3") << "3";
    }
    void silentChildClearsCliThAndReportsItsExitCode()
    {
        QFETCH(QString, code);
        start({Child, "exit", code.toStdString()});
        QVERIFY(waitDown());
        QCOMPARE(m_exitCodes, QList<quint32>{code.toUInt()});
        QVERIFY(m_texts.isEmpty());
    }

    void burstLargerThanOneReadArrivesAsSeveralTexts()
    {
        const int total = 300000;
        start({Child, "print", std::to_string(total)});
        QVERIFY(waitDown());
        QVERIFY2(m_texts.size() >= (total + 65534) / 65535, qPrintable(QString::number(m_texts.size())));
        qsizetype sum = 0;
        for (const QString& t : m_texts) {
            QVERIFY(t.size() <= qsizetype(TExecThread::MaxChunk));
            sum += t.size();
        }
        QCOMPARE(sum, qsizetype(total));
        QCOMPARE(m_texts.join(QString()).count(QLatin1Char('\n')), qsizetype(total / 80));
    }

    void characterSplitAcrossReadsIsKeptWholeAndInvalidBytesReplaced()
    {
        start({Child, "split"});
        QVERIFY(waitDown());
        QCOMPARE(m_texts.join(QString()), QStringLiteral("a你b\uFFFDc\n"));
        // The first read ended inside the character: its text holds only "a".
        QCOMPARE(m_texts.first(), QStringLiteral("a"));
    }

    void terminalControlIsRemovedAlsoWhenCutAcrossReads()
    {
        start({Child, "colour"});
        QVERIFY(waitDown());
        QCOMPARE(m_texts.join(QString()),
                 QStringLiteral(
                     "2026/12/13 04:01:49 [I] [control.go:165] [ee8e0267cdc683d4] [alice_web] start proxy "
                     "success\n"));
        // The first read ended inside the sequence; its text is the time alone.
        QCOMPARE(m_texts.first(), QStringLiteral("2026/12/13 04:01:49 "));
    }

    void binaryJunkBecomesBoundedTextsWithoutControl()
    {
        const int total = 4 << 20;
        start({Child, "junk", std::to_string(total)});
        QVERIFY(waitDown());
        QVERIFY(!m_texts.isEmpty());
        for (const QString& t : m_texts) {
            QVERIFY(t.size() <= qsizetype(TExecThread::MaxChunk));
            for (const QChar c : t)
                QVERIFY2(c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r',
                         qPrintable(QString::number(c.unicode())));
        }
    }

    void childKilledFromOutsideReportsExitCodeZero()
    {
        TExecThread* th = start({Child, "sleep"});
        QTRY_VERIFY_WITH_TIMEOUT(m_texts.join(QString()).contains(QStringLiteral("ready")), 10000);
        QVERIFY(m_host->List().Contains(th));
        QVERIFY(th->TerminateChild());
        QVERIFY(waitDown());
        QCOMPARE(m_exitCodes, QList<quint32>{0});
    }

    void childThatCannotStartClearsCliTh_data()
    {
        QTest::addColumn<bool>("emptyFile");
        QTest::newRow("missing executable") << false;
        QTest::newRow("empty executable file") << true;
    }
    void childThatCannotStartClearsCliTh()
    {
        QFETCH(bool, emptyFile);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/runner dir XXXXXX"));
        const QString exe = dir.filePath(QStringLiteral("_client.exe"));
        if (emptyFile) {
            QFile f(exe);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        start({exe.toStdString(), "-c", dir.filePath(QStringLiteral("x.ini")).toStdString()});
        QVERIFY(waitDown());
        QCOMPARE(m_exitCodes, QList<quint32>{0});
        QVERIFY(m_texts.isEmpty());
    }

    void stopRightAfterStartEndsTheChild_data()
    {
        QTest::addColumn<int>("runners");
        QTest::newRow("one") << 1;
        QTest::newRow("eight at once") << 8;
    }
    void stopRightAfterStartEndsTheChild()
    {
        // The stop races the runner's start of its child: whether it comes
        // before the child exists or after, the child ends and every runner
        // completes its last step.
        QFETCH(int, runners);
        QList<TExecThread*> started;
        for (int i = 0; i < runners; ++i)
            started << StartExecThread({Child, "sleep"}, m_host);
        for (TExecThread* th : started)
            th->TerminateChild();
        QTRY_COMPARE_WITH_TIMEOUT(m_exitCodes.size(), runners, 20000);
        QCOMPARE(m_exitCodes, QList<quint32>(runners, 0));
    }

    void closedHostTakesNoMoreTextsAndDoesNotHang()
    {
        TExecThread* th = start({Child, "chatty"});
        QTRY_VERIFY_WITH_TIMEOUT(m_texts.size() >= 3, 10000);
        m_host->Close();
        const int seen = m_texts.size();
        QTest::qWait(100);
        QCOMPARE(m_texts.size(), seen);
        // The runner keeps draining its child and ends once the child is gone,
        // without completing its last step on the closed host.
        QVERIFY(th->TerminateChild());
        QVERIFY(th->wait(10000));
        QVERIFY(m_host->List().Contains(th));
        // Leave the fixture's invariants intact for cleanup.
        m_host->List().RemoveAll(th);
        m_host->Alive().removeAll(th);
    }
};

QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"

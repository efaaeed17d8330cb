// The tunnel runner against real child processes.
#include "platform/Processes.h"
#include "support/StatusHub.h"
#include "tunnel/RunnerHost.h"
#include "tunnel/TExecThread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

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
    // Every status text, and the child's output alone (the texts without the
    // runner's own lines).
    QStringList m_texts;
    QStringList m_output;
    QStringList m_lines; // the whole lines the host published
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
        m_output.clear();
        m_exitCodes.clear();
        m_lines.clear();
        m_hub->AddStatusListener(this, [this](const StatusEntry& e) {
            (e.kind == StatusEntry::Kind::ClientLine ? m_lines : m_texts) << e.text;
        });
        m_host = std::make_shared<RunnerHost>(&m_context, m_hub);
        m_host->onRunnerEnded = [this](TExecThread*, quint32 code) { m_exitCodes << code; };
        m_host->onOutput = [this](TExecThread*, const RunnerOutput& out) {
            if (!out.text.isEmpty())
                m_output << out.text;
        };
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

    void childEndingOnItsOwnLeavesItsExitCodeAndLastLinesInTheLog_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("silent, 0") << "exit"
                                   << "0" << QStringLiteral("隧道客户端已退出 (退出码 0)，没有任何输出。");
        QTest::newRow("silent, 3") << "exit"
                                   << "3" << QStringLiteral("隧道客户端已退出 (退出码 3)，没有任何输出。");
        // The last three non-blank lines, trimmed, each cut to 200 characters.
        QTest::newRow("printing, 1") << "fail"
                                     << "1"
                                     << QStringLiteral("隧道客户端已退出 (退出码 1): third | ") +
                                            QString(200, u'y') + QStringLiteral("… | last words");
    }
    void childEndingOnItsOwnLeavesItsExitCodeAndLastLinesInTheLog()
    {
        QFETCH(QString, mode);
        QFETCH(QString, code);
        QFETCH(QString, line);
        start({Child, mode.toStdString(), code.toStdString()});
        QVERIFY(waitDown());
        QCOMPARE(m_exitCodes, QList<quint32>{code.toUInt()});
        // The child's output first, then the runner's line, last.
        QCOMPARE(m_texts, m_output + QStringList{line});
    }

    void burstLargerThanOneReadArrivesAsSeveralTexts()
    {
        const int total = 300000;
        start({Child, "print", std::to_string(total)});
        QVERIFY(waitDown());
        QVERIFY2(m_output.size() >= (total + 65534) / 65535, qPrintable(QString::number(m_output.size())));
        qsizetype sum = 0;
        for (const QString& t : m_output) {
            QVERIFY(t.size() <= qsizetype(TExecThread::MaxChunk));
            sum += t.size();
        }
        QCOMPARE(sum, qsizetype(total));
        QCOMPARE(m_output.join(QString()).count(QLatin1Char('\n')), qsizetype(total / 80));
        // The reads put back into the child's lines, once, whatever the cuts.
        QCOMPARE(m_lines.size(), qsizetype(total / 80));
        QCOMPARE(m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), m_output.join(QString()));
    }

    void characterSplitAcrossReadsIsKeptWholeAndInvalidBytesReplaced()
    {
        start({Child, "split"});
        QVERIFY(waitDown());
        QCOMPARE(m_output.join(QString()), QStringLiteral("a你b\uFFFDc\n"));
        // The first read ended inside the character: its text holds only "a".
        QCOMPARE(m_output.first(), QStringLiteral("a"));
        QCOMPARE(m_lines, QStringList{QStringLiteral("a你b\uFFFDc")});
    }

    void terminalControlIsRemovedAlsoWhenCutAcrossReads()
    {
        start({Child, "colour"});
        QVERIFY(waitDown());
        QCOMPARE(m_output.join(QString()),
                 QStringLiteral(
                     "2026/12/13 04:01:49 [I] [control.go:165] [ee8e0267cdc683d4] [alice_web] start proxy "
                     "success\n"));
        // The first read ended inside the sequence; its text is the time alone.
        QCOMPARE(m_output.first(), QStringLiteral("2026/12/13 04:01:49 "));
    }

    void binaryJunkBecomesBoundedTextsWithoutControl()
    {
        const int total = 4 << 20;
        start({Child, "junk", std::to_string(total)});
        QVERIFY(waitDown());
        QVERIFY(!m_output.isEmpty());
        for (const QString& t : m_output) {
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
        // A stop asked for is no news: the runner adds no line of its own.
        QCOMPARE(m_texts, m_output);
    }

    // A stop waits until the child has really ended, after which its file
    // can be deleted (Windows deletes no file of a running program), whether
    // the runner stops it or the program ends it by name.
    void stoppedChildIsGoneBeforeItsFileIsDeleted_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("runner stops it") << false;
        QTest::newRow("ended by name") << true;
    }
    void stoppedChildIsGoneBeforeItsFileIsDeleted()
    {
        QFETCH(bool, byName);
        QTemporaryDir dir;
        const QString name = QStringLiteral("quillon_stop_probe.exe");
        const QString copy = dir.filePath(name);
        QVERIFY(QFile::copy(QString::fromStdString(Child), copy));
        TExecThread* th = start({copy.toStdString(), "sleep"});
        QTRY_VERIFY_WITH_TIMEOUT(m_texts.join(QString()).contains(QStringLiteral("ready")), 10000);
        std::int64_t pid = 0;
        if (byName) {
            platform::KillProcessByName(name.toStdString(), 3000);
        } else {
            QVERIFY(th->TerminateChild(&pid));
            QVERIFY(pid > 0);
            QVERIFY(platform::WaitForProcessEnd(pid, 3000));
        }
        QVERIFY(!platform::IsProcessRunning(name.toStdString()));
        QVERIFY(QFile::remove(copy));
        QVERIFY(waitDown());
        QCOMPARE(m_exitCodes, QList<quint32>{0});
    }

    void childThatCannotStartClearsCliThAndSaysWhy_data()
    {
        QTest::addColumn<bool>("createFile");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("error");
        QTest::newRow("missing executable") << false << false << ENOENT;
        QTest::newRow("empty executable file") << true << true << ENOEXEC;
        QTest::newRow("file not executable") << true << false << EACCES;
    }
    void childThatCannotStartClearsCliThAndSaysWhy()
    {
        QFETCH(bool, createFile);
        QFETCH(bool, executable);
        QFETCH(int, error);
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/runner dir XXXXXX"));
        const QString exe = dir.filePath(QStringLiteral("_client.exe"));
        if (createFile) {
            QFile f(exe);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.setPermissions(executable
                                 ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                 : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        start({exe.toStdString(), "-c", dir.filePath(QStringLiteral("x.ini")).toStdString()});
        QVERIFY(waitDown());
        QCOMPARE(m_exitCodes, QList<quint32>{0});
#ifdef Q_OS_WIN
        // Windows words its own reasons: the line names the program and gives one.
        Q_UNUSED(error);
        const QString prefix = QStringLiteral("隧道客户端启动失败: ");
        const QString suffix = QStringLiteral(" (%1)").arg(exe);
        QCOMPARE(m_texts.size(), 1);
        QVERIFY2(m_texts.first().startsWith(prefix) && m_texts.first().endsWith(suffix) &&
                     m_texts.first().size() > prefix.size() + suffix.size(),
                 qPrintable(m_texts.first()));
#else
        QCOMPARE(m_texts, QStringList{QStringLiteral("隧道客户端启动失败: %1 (%2)")
                                          .arg(QString::fromUtf8(std::strerror(error)), exe)});
#endif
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
        QCOMPARE(m_texts, m_output);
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

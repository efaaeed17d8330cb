// The live state of each mapping, read from the frp client's output.
#include "common/LiveFromOutput.h"
#include "model/MappingLiveState.h"

#include <QTest>

using namespace quillon;
using State = MappingLiveState::State;

namespace {

// Real frp v0.16.1 lines (terminal colours already removed), and what the
// stand-in prints.
const QString Login = QStringLiteral(
    "2026/12/13 04:01:49 [I] [control.go:240] [ee8e0267cdc683d4] login to server success, get run id "
    "[ee8e0267cdc683d4], server udp port [0]\n");
// Each proxy line names its mapping in brackets after the run id. The text after that bracket
// becomes the mark's reason, as the rows below expect, for example "start proxy success".
const QString WebUp = QStringLiteral(
    "2026/12/13 04:01:49 [I] [control.go:165] [ee8e0267cdc683d4] [alice_web] start proxy success\n");
const QString SshUp = QStringLiteral(
    "2026/12/13 04:01:49 [I] [control.go:165] [ee8e0267cdc683d4] [alice_ssh] start proxy success\n");
// A failed proxy start. The rows expect that mapping to be marked Failed, with the reason "start
// error: port already used", which is everything after the bracketed name.
const QString SshPortTaken = QStringLiteral("2026/12/13 04:01:49 [W] [control.go:163] [ee8e0267cdc683d4] "
                                            "[alice_ssh] start error: port already used\n");
// Two lines: an error line, then the login failure. The error line on its own changes nothing (see
// its row below). The failure marks every followed mapping Failed, with "login to server failed:
// authorization failed" as the reason.
const QString Refused = QStringLiteral("2026/12/13 04:01:59 [E] [control.go:230] authorization failed\n"
                                       "2026/12/13 04:01:59 [W] [control.go:109] login to server failed: "
                                       "authorization failed\n");
// ReadEof, Reconnecting and ReconnectFailed together trace a lost connection. The rows below feed
// them only in this order, after the proxies were up.
const QString ReadEof =
    QStringLiteral("2026/12/13 04:02:10 [W] [control.go:281] [ee8e0267cdc683d4] read error: EOF\n");
const QString Reconnecting = QStringLiteral(
    "2026/12/13 04:02:11 [I] [control.go:399] [ee8e0267cdc683d4] try to reconnect to server...\n");
const QString ReconnectFailed = QStringLiteral(
    "2026/12/13 04:02:11 [W] [control.go:402] [ee8e0267cdc683d4] reconnect to server error: dial tcp "
    "127.0.0.1:17000: connect: connection refused\n");

// What one row expects for the two followed mappings. An empty reason ({}) is the default QString,
// which is what a Waiting mark with no line yet carries.
struct Expected
{
    State ssh, web;
    QString sshReason, webReason;
};

} // namespace

// Needed so QTest::addColumn<Expected> and QFETCH can carry the struct through the data table.
Q_DECLARE_METATYPE(Expected)

class TestLiveState : public QObject
{
    Q_OBJECT

    static void verifyMarks(const MappingLiveState& live, const Expected& e)
    {
        // Checks state and reason for both followed names, so a row fails if either field of
        // either mark differs.
        QCOMPARE(live.MarkOf(QStringLiteral("alice_ssh")).state, e.ssh);
        QCOMPARE(live.MarkOf(QStringLiteral("alice_web")).state, e.web);
        QCOMPARE(live.MarkOf(QStringLiteral("alice_ssh")).reason, e.sshReason);
        QCOMPARE(live.MarkOf(QStringLiteral("alice_web")).reason, e.webReason);
    }

private Q_SLOTS:
    // Each row is the client's whole output so far and the marks expected after it. Rows join
    // lines in order to show that a later line overrides an earlier one for the same mapping.
    void marksFollowTheClientsLines_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Expected>("expected");
        // The reason kept for a login is only "login to server success", without the run id that
        // follows on the line.
        const QString loginOk = QStringLiteral("login to server success");
        const QString success = QStringLiteral("start proxy success");
        const QString refused = QStringLiteral("login to server failed: authorization failed");

        // With no output, both started names are Waiting with no reason, unlike the None state of
        // names never started (see clearAndStart).
        QTest::newRow("nothing yet") << QString() << Expected{State::Waiting, State::Waiting, {}, {}};
        // A successful login leaves the proxies Waiting but gives them the login line as their
        // reason.
        QTest::newRow("login") << Login << Expected{State::Waiting, State::Waiting, loginOk, loginOk};
        QTest::newRow("one proxy up")
            << Login + WebUp << Expected{State::Waiting, State::Up, loginOk, success};
        // Each start line moves only its own mapping to Up, so both are Up only after both lines.
        QTest::newRow("both up") << Login + WebUp + SshUp << Expected{State::Up, State::Up, success, success};
        // One mapping failing leaves the other free to come up.
        QTest::newRow("remote port taken")
            << Login + SshPortTaken + WebUp
            << Expected{State::Failed, State::Up, QStringLiteral("start error: port already used"), success};
        // A refused login carries no mapping name, yet it marks every followed mapping.
        QTest::newRow("refused login marks every row")
            << Refused << Expected{State::Failed, State::Failed, refused, refused};
        // The error line alone, without the login failure that follows it in Refused.
        QTest::newRow("an error line alone changes nothing")
            << QStringLiteral("2026/12/13 04:01:59 [E] [control.go:230] authorization failed\n")
            << Expected{State::Waiting, State::Waiting, {}, {}};
        // After the reconnect line, rows that were Up go back to Waiting. The reason drops the
        // trailing "...".
        QTest::newRow("connection lost, up rows wait again")
            << Login + WebUp + SshUp + ReadEof + Reconnecting
            << Expected{State::Waiting, State::Waiting, QStringLiteral("try to reconnect to server"),
                        QStringLiteral("try to reconnect to server")};
        const QString noServer = QStringLiteral(
            "reconnect to server error: dial tcp 127.0.0.1:17000: connect: connection refused");
        // A failed reconnect marks every row Failed with the dial error as the reason.
        QTest::newRow("server gone") << Login + WebUp + SshUp + ReadEof + Reconnecting + ReconnectFailed
                                     << Expected{State::Failed, State::Failed, noServer, noServer};
        // Marks follow the latest lines: after a failed reconnect, a fresh login and both start
        // lines bring both rows back to Up.
        QTest::newRow("server back") << Login + WebUp + ReadEof + Reconnecting + ReconnectFailed +
                                            Reconnecting + Login + SshUp + WebUp
                                     << Expected{State::Up, State::Up, success, success};
        // A start line for a name that was never started changes no mark.
        QTest::newRow("unknown name ignored")
            << Login + QStringLiteral("[ee8e0267cdc683d4] [bob_web] start proxy success\n")
            << Expected{State::Waiting, State::Waiting, loginOk, loginOk};
        // Lines without the time and level prefix are read the same way; the bracketed name may
        // open the line.
        QTest::newRow("stand-in lines")
            << QStringLiteral("login to server success, get run id [abc]\n"
                              "[alice_ssh] start proxy success\n"
                              "[alice_web] start error: port already used\n")
            << Expected{State::Up, State::Failed, success, QStringLiteral("start error: port already used")};
        // The CR of a CR LF ending is not part of the message, so the mark still matches and the
        // reason holds no CR.
        QTest::newRow("CR LF line ends") << QStringLiteral("[alice_ssh] start proxy success\r\n")
                                         << Expected{State::Up, State::Waiting, success, {}};
        // Without a line break the line is still pending, so nothing is marked yet.
        QTest::newRow("line not finished yet") << QStringLiteral("[alice_ssh] start proxy success")
                                               << Expected{State::Waiting, State::Waiting, {}, {}};
        // Text after "success" makes this no proxy line: the message must end where the client's
        // line ends.
        QTest::newRow("name in text, not a proxy line")
            << QStringLiteral("[alice_ssh] start proxy success was expected\n")
            << Expected{State::Waiting, State::Waiting, {}, {}};
        // The reason is all the text after the name's bracket, inner brackets included.
        QTest::newRow("reason with brackets")
            << QStringLiteral("[ee] [alice_web] start error: [x] bad\n")
            << Expected{State::Waiting, State::Failed, {}, QStringLiteral("start error: [x] bad")};
    }
    void marksFollowTheClientsLines()
    {
        QFETCH(QString, output);
        QFETCH(Expected, expected);
        {
            // First the whole output is fed in one piece.
            test::LiveFromOutput live;
            live.Start({QStringLiteral("alice_ssh"), QStringLiteral("alice_web")});
            live.Feed(output);
            verifyMarks(live, expected);
        }
        // Output cut anywhere into two pieces gives the same marks.
        for (qsizetype cut = 0; cut <= output.size(); cut += 7) {
            // Cuts step by 7, so a 20-character output is split at 0, 7 and 14. Cut 0 feeds an
            // empty piece first. Each cut uses a fresh object so no state carries over.
            test::LiveFromOutput live;
            live.Start({QStringLiteral("alice_ssh"), QStringLiteral("alice_web")});
            live.Feed(output.left(cut));
            live.Feed(output.mid(cut));
            verifyMarks(live, expected);
        }
    }

    // Names as operators give them: each is found literally in its place on
    // the line, never by a pattern that stops at a bracket or a blank.
    void namesAreMatchedLiterally_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("up");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("failedReason");
        // Puts the usual time, level, source and run-id prefix before the rest and ends the line
        // with a newline.
        const auto line = [](const QString& rest) {
            return QStringLiteral("2026/12/13 04:01:49 [I] [control.go:165] [ee8e0267cdc683d4] ") + rest +
                   QLatin1Char('\n');
        };
        // Names holding brackets are still found whole; "db]x[" is the one that failed.
        QTest::newRow("brackets") << QStringList{"web[1]", "db]x[", "[a]"}
                                  << line("[web[1]] start proxy success") +
                                         line("[db]x[] start error: port already used") +
                                         line("[[a]] start proxy success")
                                  << QStringList{"web[1]", "[a]"} << QStringList{"db]x["}
                                  << "start error: port already used";
        // Leading and trailing blanks belong to the name. "ssh" appears on no line, so it stays
        // Waiting.
        QTest::newRow("blanks") << QStringList{"my web", " lead", "trail ", "ssh"}
                                << line("[my web] start proxy success") +
                                       line("[ lead] start proxy success") + line("[trail ] start error: x y")
                                << QStringList{"my web", " lead"} << QStringList{"trail "}
                                << "start error: x y";
        // Non-Latin names and reasons are matched and kept as given.
        QTest::newRow("chinese") << QStringList{"网站", "远程 登录"}
                                 << line("[远程 登录] start proxy success") +
                                        line("[网站] start error: 端口已被占用")
                                 << QStringList{"远程 登录"} << QStringList{"网站"}
                                 << "start error: 端口已被占用";
        // A line for "web2" does not mark "web", though "web" is its prefix.
        QTest::newRow("prefix pair") << QStringList{"web", "web2"} << line("[web2] start proxy success")
                                     << QStringList{"web2"} << QStringList{} << QString();
        QTest::newRow("prefix pair, other way")
            << QStringList{"web", "web2"} << line("[web] start error: refused") << QStringList{}
            << QStringList{"web"} << "start error: refused";
        // The whole span "[a] [b]" is the name "a] [b", so "b" stays Waiting.
        QTest::newRow("name ending in another name")
            << QStringList{"b", "a] [b"} << line("[a] [b] start proxy success") << QStringList{"a] [b"}
            << QStringList{} << QString();
        // A name appearing inside another mapping's reason does not count. Both lines mark only
        // their own mapping Failed; failedReason is the reason of "ssh", the last name in the
        // failed list.
        QTest::newRow("name inside another mapping's error reason")
            << QStringList{"ssh", "web"}
            << line("[web] start error: proxy [ssh] start proxy success") +
                   line("[ssh] start error: [web] start proxy success")
            << QStringList{} << QStringList{"web", "ssh"} << "start error: [web] start proxy success";
        // A bracket right after a word is not where a mapping name stands.
        QTest::newRow("name after a word, not a proxy line")
            << QStringList{"ssh"} << QStringLiteral("x[ssh] start proxy success\n") << QStringList{}
            << QStringList{} << QString();
    }
    void namesAreMatchedLiterally()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, output);
        QFETCH(QStringList, up);
        QFETCH(QStringList, failed);
        QFETCH(QString, failedReason);
        // Every cut of the output, in steps of 5, must give the same marks.
        for (qsizetype cut = 0; cut <= output.size(); cut += 5) {
            test::LiveFromOutput live;
            live.Start(names);
            live.Feed(output.left(cut));
            live.Feed(output.mid(cut));
            for (const QString& name : names) {
                const MappingLiveState::Mark mark = live.MarkOf(name);
                // Names in neither list are expected to stay Waiting.
                const State expected = up.contains(name)       ? State::Up
                                       : failed.contains(name) ? State::Failed
                                                               : State::Waiting;
                QVERIFY2(mark.state == expected, qPrintable(name));
                // Up marks carry the start line's message, and Waiting marks carry none.
                if (expected == State::Up)
                    QCOMPARE(mark.reason, QStringLiteral("start proxy success"));
                if (expected == State::Waiting)
                    QCOMPARE(mark.reason, QString());
            }
            // Only the last failed name's reason is compared.
            if (!failed.isEmpty())
                QCOMPARE(live.MarkOf(failed.last()).reason, failedReason);
        }
    }

    // Feed returns true only when some mark changed. The first WebUp moves Waiting to Up. The
    // repeat leaves the same mark. SshUp names a mapping not followed here. Reconnecting moves the
    // Up row back to Waiting.
    void feedTellsWhetherAMarkChanged()
    {
        test::LiveFromOutput live;
        live.Start({QStringLiteral("alice_web")});
        QVERIFY(live.Feed(WebUp));
        QVERIFY(!live.Feed(WebUp));
        QVERIFY(!live.Feed(SshUp)); // not followed
        QVERIFY(live.Feed(Reconnecting));
    }

    void clearAndStart()
    {
        test::LiveFromOutput live;
        // Before Start, names read None and feeding changes nothing.
        QCOMPARE(live.MarkOf(QStringLiteral("alice_web")).state, State::None);
        QVERIFY(!live.Feed(WebUp)); // no client started: nothing followed
        live.Start({QStringLiteral("alice_web")});
        live.Feed(QStringLiteral("[alice_web] start proxy"));
        // Clear drops the followed names as well as the pending text.
        live.Clear();
        // The unfinished line went with the clear.
        QVERIFY(!live.Feed(QStringLiteral(" success\n")));
        QCOMPARE(live.MarkOf(QStringLiteral("alice_web")).state, State::None);
        live.Start({QStringLiteral("alice_web")});
        // Start gives each name Waiting with an empty reason.
        QCOMPARE(live.MarkOf(QStringLiteral("alice_web")), (MappingLiveState::Mark{State::Waiting, {}}));
    }

    void badInputLeavesMarksAlone_data()
    {
        QTest::addColumn<QString>("junk");
        // 70000 UTF-16 units, all below 0xD7FF, so none is a surrogate half. In 65535-unit pieces
        // this comes out as one piece of 65535 and one of 4465.
        QString binary;
        for (int i = 0; i < 70000; ++i)
            binary += QChar(char16_t((i * 7919) % 0xD7FF));
        QTest::newRow("binary junk") << binary;
        QTest::newRow("replacement characters") << QString(5000, QChar(0xFFFD)) + QStringLiteral("\n");
        QTest::newRow("megabyte line") << QString(1 << 20, QLatin1Char('x')) + QStringLiteral("\n");
        // Three megabytes with no line break at all, so the text stays pending.
        QTest::newRow("no line breaks at all") << QString(3 << 20, QLatin1Char('y'));
        // A line too long to be the client's is skipped whole, even when it
        // ends like one of its lines.
        QTest::newRow("long line ending like a proxy line")
            << QString(OutputLines::MaxPendingLine, QLatin1Char('z')) +
                   QStringLiteral("[alice_ssh] start error: x\n");
    }
    void badInputLeavesMarksAlone()
    {
        QFETCH(QString, junk);
        test::LiveFromOutput live;
        live.Start({QStringLiteral("alice_ssh"), QStringLiteral("alice_web")});
        // Sets marks that differ per mapping, so any change made by the junk shows.
        live.Feed(Login + WebUp);
        const Expected before{State::Waiting, State::Up, QStringLiteral("login to server success"),
                              QStringLiteral("start proxy success")};
        // In one piece and in pieces of a read's size.
        QVERIFY(!live.Feed(junk));
        // Feeds the junk again in pieces of a read's size.
        for (qsizetype at = 0; at < junk.size(); at += 65535)
            QVERIFY(!live.Feed(junk.mid(at, 65535)));
        verifyMarks(live, before);
        // The next real line after the junk counts again.
        live.Feed(QStringLiteral("\n") + SshUp);
        QCOMPARE(live.MarkOf(QStringLiteral("alice_ssh")).state, State::Up);
    }
};

// Builds a main with a QCoreApplication and no GUI, then runs every private slot.
QTEST_GUILESS_MAIN(TestLiveState)
#include "test_live_state.moc"

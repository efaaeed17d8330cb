// The mapping-edit and password-change dialogs against a real back end: the
// checks in their order, what is sent, and the failure messages.
#include "DialogTestBackend.h"
#include "Screenshot.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "dialogs/TfrmModifyLocal.h"
#include "dialogs/TfrmModifyUserPwd.h"
#include "service/RemoteWorker.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace quillon;
using namespace quillon::test;

// All slots share one seeded back end, one ClientCore signed in as alice, and one prompter. QtTest
// runs slots in declaration order, so the two password-changing slots come last, and the final one
// starts from the password the one before it set.
class TestModifyDialogs : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    LoopbackListener m_relay;
    std::unique_ptr<DialogTestBackend> m_backend;
    std::unique_ptr<ClientCore> m_core;
    RecordingPrompter m_prompter;
    // Id of the mapping that startSeeded creates; initTestCase requires it to be non-empty, and
    // each edit dialog is pointed at it unless a test overrides l_in_id.
    QString m_mappingId;

    // The l_in_ fields are set before show(), and modifyLocalShowsInputs checks that they appear
    // in the edits. The web address carries blanks on both sides so that modifyLocalChecks can see
    // it sent back trimmed.
    std::unique_ptr<TfrmModifyLocal> makeModifyLocal()
    {
        auto d = std::make_unique<TfrmModifyLocal>(*m_core, m_prompter);
        d->l_in_id = m_mappingId;
        d->l_in_natnamecs = QStringLiteral("网站映射");
        d->l_in_localipv4 = QStringLiteral("192.168.1.10");
        d->l_in_localipv6 = QStringLiteral("fe80::1");
        d->l_in_localport = QStringLiteral("8080");
        d->l_in_webaddress = QStringLiteral(" www.example.com ");
        d->show();
        return d;
    }
    // Presses OK and waits until the change it sent has been answered.
    template <typename Dialog> static void send(Dialog& d)
    {
        // Busy() is polled rather than waiting on a signal. On a 30 s timeout QVERIFY2 only leaves
        // this helper, so the caller carries on after the failure is recorded.
        d.btnYES->click();
        QVERIFY2(QTest::qWaitFor([&d] { return !d.Busy(); }, 30000), "the change was not answered");
    }
    // The mapping as the service now has it.
    Mapping fetchMapping()
    {
        QString hint;
        MappingTable table;
        // QVERIFY returns from the enclosing function, which must then be void, so it sits in a
        // lambda inside this function that returns a Mapping.
        [&] {
            QVERIFY(ClientCoreParts::Operations(*m_core).NAT_DATA_GetUserNatList_CLIENT(
                ClientCoreParts::Session(*m_core).SessionCloudId(),
                ClientCoreParts::Session(*m_core).SessionUserId(), hint, table));
        }();
        // Only the first mapping in the list is compared by the callers.
        return table.mappings.value(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<DialogTestBackend>(m_dir.path());
        m_mappingId = m_backend->startSeeded(m_relay.port());
        QVERIFY(!m_mappingId.isEmpty());
        // No credential store is passed, since these tests never remember a login.
        m_core = std::make_unique<ClientCore>(AppPaths::ForFolder(m_dir.path()), m_backend->serviceSettings(),
                                              nullptr);
        ClientCoreParts::Session(*m_core).MarkServicesReachable();
        QString hint;
        QVERIFY(ClientCoreParts::Operations(*m_core).NAT_DATA_UserLogin_CLIENT(
            QStringLiteral("alice"), QStringLiteral("secret-1"), hint));
        QVERIFY(ClientCoreParts::Operations(*m_core).NAT_DATA_GetCloudDetail_CLIENT(
            ClientCoreParts::Session(*m_core).SessionCloudId(), hint));
        // The name and password are put into the session explicitly, because passwordChecks and
        // passwordChangeReplacesSessionPasswordAfterTheMessage compare SessionPassword against
        // secret-1.
        ClientCoreParts::Session(*m_core).SetSessionUserName(QStringLiteral("alice"));
        ClientCoreParts::Session(*m_core).SetSessionPassword(QStringLiteral("secret-1"));
    }
    void cleanupTestCase() { m_backend->stop(); }
    // init runs before every data row as well, so each row sees only the messages it caused.
    void init() { m_prompter.clear(); }

    void modifyLocalShowsInputs()
    {
        auto d = makeModifyLocal();
        QCOMPARE(d->windowTitle(), QStringLiteral("修改映射"));
        QCOMPARE(d->size(), QSize(329, 191));
        QCOMPARE(d->edNatName_CS->text(), QStringLiteral("网站映射"));
        QCOMPARE(d->edCSLocalIPv4->text(), QStringLiteral("192.168.1.10"));
        QCOMPARE(d->edCSLocalPort->text(), QStringLiteral("8080"));
        QCOMPARE(d->edWebAddress->text(), QStringLiteral(" www.example.com "));
        // The web address is shown untrimmed but can be neither edited nor focused.
        QVERIFY(!d->edWebAddress->isEnabled());
        QVERIFY(d->edWebAddress->isReadOnly());
        QCOMPARE(d->LHINT_WebAddress->text(), QStringLiteral("[提示:需将自定义域名CNAME解析到 127.0.0.1]"));
        QCOMPARE(d->Label1->text(), QStringLiteral("暂不可用"));
        saveScreenshot(*d, QStringLiteral("TfrmModifyLocal"));
        QCOMPARE(d->l_out_ifok, false);
        // Escape rejects the dialog: it hides, l_out_ifok stays false, and no message is shown.
        QTest::keyClick(d->edNatName_CS, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->l_out_ifok, false);
        QVERIFY(m_prompter.messages.isEmpty());
    }

    // Rows run through the checks in order: name, then IPv4 address, then port. storedPort is only
    // read for accepted rows, so rejected rows carry 0.
    void modifyLocalChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ipv4");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("storedPort");
        const QString badName = QStringLiteral("映射名称设置有误(注意必须4字符以上)！");
        const QString badIp = QStringLiteral("内网地址设置有误！");
        const QString badPort = QStringLiteral("内网端口设置有误！");
        const QString range = QStringLiteral("请设置合适的内网端口(1~65535)！");
        QTest::newRow("name of 3") << "abc"
                                   << "10.0.0.1"
                                   << "80" << badName << "edNatName_CS" << 0;
        // Seven characters with blanks count as three, so the name is trimmed before the minimum
        // length of four is checked.
        QTest::newRow("name of 3 within blanks") << "  abc  "
                                                 << "10.0.0.1"
                                                 << "80" << badName << "edNatName_CS" << 0;
        QTest::newRow("name of blanks") << "      "
                                        << "10.0.0.1"
                                        << "80" << badName << "edNatName_CS" << 0;
        // The address and port are bad too, yet only the name message appears, so checking stops
        // at the first failure.
        QTest::newRow("name first, then address") << "ab"
                                                  << ""
                                                  << "" << badName << "edNatName_CS" << 0;
        QTest::newRow("address empty") << "abcd"
                                       << "  "
                                       << "80" << badIp << "edCSLocalIPv4" << 0;
        // The address is checked before the port, so a bad port is not reported while the address
        // is empty.
        QTest::newRow("address before port") << "abcd"
                                             << ""
                                             << "abc" << badIp << "edCSLocalIPv4" << 0;
        QTest::newRow("port empty") << "abcd"
                                    << "10.0.0.1"
                                    << "" << badPort << "edCSLocalPort" << 0;
        QTest::newRow("port abc") << "abcd"
                                  << "10.0.0.1"
                                  << "abc" << badPort << "edCSLocalPort" << 0;
        // 0, 65536 and -1 all parse as numbers but fall outside 1..65535, so they get the range
        // message rather than the parse message.
        QTest::newRow("port 0") << "abcd"
                                << "10.0.0.1"
                                << "0" << range << "edCSLocalPort" << 0;
        QTest::newRow("port 65536") << "abcd"
                                    << "10.0.0.1"
                                    << "65536" << range << "edCSLocalPort" << 0;
        QTest::newRow("port -1") << "abcd"
                                 << "10.0.0.1"
                                 << "-1" << range << "edCSLocalPort" << 0;
        // Four Chinese characters pass the length check, so length is counted per character, not
        // in UTF-8 bytes; port 1 is the lower bound.
        QTest::newRow("four Chinese characters, port 1") << "四个汉字"
                                                         << "10.0.0.1"
                                                         << "1"
                                                         << ""
                                                         << "" << 1;
        // All three fields are trimmed before checking and before sending; 65535 is the upper
        // bound.
        QTest::newRow("port 65535") << " abcd "
                                    << " 10.0.0.2 "
                                    << " 65535 "
                                    << ""
                                    << "" << 65535;
        // A leading plus sign is accepted and stored as plain 80.
        QTest::newRow("port +80") << "abcd"
                                  << "10.0.0.3"
                                  << "+80"
                                  << ""
                                  << "" << 80;
        // A leading $ is read as hexadecimal, so "$50" is stored as 0x50, which is 80.
        QTest::newRow("port $50") << "abcd"
                                  << "10.0.0.4"
                                  << "$50"
                                  << ""
                                  << "" << 0x50;
    }
    void modifyLocalChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, ipv4);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(int, storedPort);
        auto d = makeModifyLocal();
        d->edNatName_CS->setText(name);
        d->edCSLocalIPv4->setText(ipv4);
        d->edCSLocalPort->setText(port);
        send(*d);
        // On rejection exactly one message appears, focus moves to the failing edit, and the
        // dialog stays open.
        if (!message.isEmpty()) {
            QCOMPARE(m_prompter.texts(), QStringList{message});
            QCOMPARE(d->focusWidget()->objectName(), focus);
            QVERIFY(d->isVisible());
            QCOMPARE(d->l_out_ifok, false);
            return;
        }
        QVERIFY2(m_prompter.messages.isEmpty(), qPrintable(m_prompter.texts().join(QLatin1Char('|'))));
        QCOMPARE(d->l_out_ifok, true);
        QVERIFY(!d->isVisible());
        const Mapping mapping = fetchMapping();
        QCOMPARE(mapping.natNameCs, name.trimmed());
        QCOMPARE(mapping.localIPv4, ipv4.trimmed());
        // The service keeps the port as decimal text, so the "$50" row expects the text 80.
        QCOMPARE(mapping.localPort, QString::number(storedPort));
        // Not editable here: sent back as received (trimmed).
        QCOMPARE(mapping.localIPv6, QStringLiteral("fe80::1"));
        QCOMPARE(mapping.webAddress, QStringLiteral("www.example.com"));
    }

    // A refusal from the service shows its reason after the fixed prefix and leaves the dialog
    // open with the user's edits. This slot also leaves the seeded mapping's port at 9090.
    void modifyLocalRefusedStaysOpen()
    {
        auto d = makeModifyLocal();
        // The dialog's checks pass, so this id is only rejected by the service.
        d->l_in_id = QStringLiteral("999999"); // not this account's mapping
        d->edCSLocalPort->setText(QStringLiteral("9090"));
        send(*d);
        QCOMPARE(m_prompter.texts(),
                 QStringList{QStringLiteral("修改失败！请检查数据是否正确！\r\r映射不存在")});
        QVERIFY(d->isVisible());
        QCOMPARE(d->l_out_ifok, false);
        QCOMPARE(d->edCSLocalPort->text(), QStringLiteral("9090"));
        // A later attempt that the service accepts succeeds.
        d->l_in_id = m_mappingId;
        send(*d);
        QCOMPARE(d->l_out_ifok, true);
        QCOMPARE(fetchMapping().localPort, QStringLiteral("9090"));
    }

    // Every row is rejected, whether by the dialog or by the service, so the account's password is
    // not changed here.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("new1");
        QTest::addColumn<QString>("new2");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString oldShort = QStringLiteral("必须输入旧密码(注意必须6字符以上)！");
        const QString newShort = QStringLiteral("必须输入新密码(注意必须6字符以上)！");
        const QString differ = QStringLiteral("新密码两次输入不相同，请重新输入新密码！");
        QTest::newRow("old of 5") << "12345"
                                  << "abcdef"
                                  << "abcdef" << oldShort << "edpwd_old";
        // Nine characters but three after trimming, so the old password is trimmed before the
        // six-character check.
        QTest::newRow("old of 3 within blanks") << "   abc   "
                                                << "abcdef"
                                                << "abcdef" << oldShort << "edpwd_old";
        QTest::newRow("new1 of 5") << "secret-1"
                                   << "abcde"
                                   << "abcdef" << newShort << "edpwd_new1";
        // new2 gets its own length check, with the same message as new1 but focus on the second
        // edit.
        QTest::newRow("new2 of 5") << "secret-1"
                                   << "abcdef"
                                   << "abcde" << newShort << "edpwd_new2";
        // The comparison of the two new passwords is case-sensitive, and on a mismatch focus
        // returns to the first new edit.
        QTest::newRow("case differs") << "secret-1"
                                      << "abcdeF"
                                      << "abcdef" << differ << "edpwd_new1";
        // Only this row reaches the service; its refusal follows the prefix after \r\r, and the
        // empty focus skips the focus check.
        QTest::newRow("wrong old password") << "not-the-one"
                                            << "abcdef"
                                            << "abcdef"
                                            << "修改失败！请检查数据是否正确！\r\r帐号或密码错误"
                                            << "";
    }
    void passwordChecks()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, new1);
        QFETCH(QString, new2);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TfrmModifyUserPwd d(*m_core, m_prompter);
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("修改登录密码"));
        QCOMPARE(d.size(), QSize(329, 154));
        // Only the old password is masked; the new ones are typed in plain view.
        QCOMPARE(d.edpwd_old->echoMode(), QLineEdit::Password);
        QCOMPARE(d.edpwd_new1->echoMode(), QLineEdit::Normal);
        saveScreenshot(d, QStringLiteral("TfrmModifyUserPwd"));
        d.edpwd_old->setText(oldPassword);
        d.edpwd_new1->setText(new1);
        d.edpwd_new2->setText(new2);
        send(d);
        QCOMPARE(m_prompter.texts(), QStringList{message});
        if (!focus.isEmpty())
            QCOMPARE(d.focusWidget()->objectName(), focus);
        QVERIFY(d.isVisible());
        QCOMPARE(d.l_out_ifok, false);
        // No rejected attempt touches the session password.
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionPassword(), QStringLiteral("secret-1"));
    }

    // Last: changes the account's password.
    void passwordChangeReplacesSessionPasswordAfterTheMessage()
    {
        TfrmModifyUserPwd d(*m_core, m_prompter);
        d.show();
        // The old password and the second new one carry blanks that are trimmed away, so both
        // checks pass and the new password is sent as 新密码abc.
        d.edpwd_old->setText(QStringLiteral(" secret-1 "));
        d.edpwd_new1->setText(QStringLiteral("新密码abc"));
        d.edpwd_new2->setText(QStringLiteral("新密码abc "));
        QString passwordWhileMessageOpen;
        // Records the session password while the success message is open, which shows whether the
        // session is updated before or after that message.
        m_prompter.onMessage = [&](const RecordingPrompter::Message&) {
            passwordWhileMessageOpen = ClientCoreParts::Session(*m_core).SessionPassword();
        };
        d.btnYES->click();
        // Closing while the change is under way is refused: its answer must
        // still put the new password into the session.
        QTest::keyClick(&d, Qt::Key_Escape);
        d.btnExit->click();
        QVERIFY(!d.close());
        QVERIFY(d.isVisible());
        QVERIFY2(QTest::qWaitFor([&d] { return !d.Busy(); }, 30000), "the change was not answered");
        m_prompter.onMessage = nullptr;
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("密码修改成功。请牢记新密码！")});
        // The session still had the old password while the message was shown; the new one is
        // stored only after the message is dismissed.
        QCOMPARE(passwordWhileMessageOpen, QStringLiteral("secret-1"));
        QCOMPARE(ClientCoreParts::Session(*m_core).SessionPassword(), QStringLiteral("新密码abc"));
        QCOMPARE(d.l_out_ifok, true);
        QVERIFY(!d.isVisible());
        QString hint;
        // A fresh login shows that the service now holds the new password as well, and the last
        // slot starts from it.
        QVERIFY(ClientCoreParts::Operations(*m_core).NAT_DATA_UserLogin_CLIENT(
            QStringLiteral("alice"), QStringLiteral("新密码abc"), hint));
    }

    // A change whose asker is gone when the answer comes (a dialog closed by
    // the system): the session still signs in with the password the service
    // now has.
    void passwordChangeLandsWithoutItsAsker()
    {
        // Destroying the asker before the answer arrives stands in for a dialog that the system
        // closed.
        auto asker = std::make_unique<QObject>();
        bool told = false;
        m_core->ChangePassword(QStringLiteral("新密码abc"), QStringLiteral("third-pw-1"), asker.get(),
                               [&told](const ServiceAnswer&) { told = true; });
        asker.reset();
        // The worker's Pending count reaching zero means the answer has been handled. QTRY_COMPARE
        // keeps polling in case the session update arrives a little later.
        QVERIFY2(QTest::qWaitFor([this] { return ClientCoreParts::Worker(*m_core).Pending() == 0; }, 30000),
                 "the change was not answered");
        QTRY_COMPARE(ClientCoreParts::Session(*m_core).SessionPassword(), QStringLiteral("third-pw-1"));
        // The callback is skipped because its asker no longer exists, yet the session password was
        // still replaced.
        QVERIFY(!told);
    }
};

QTEST_MAIN(TestModifyDialogs)
#include "test_modify_dialogs.moc"

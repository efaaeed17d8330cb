// What every dialog shares with the main window: where it opens, what Escape
// does, and how password fields mask their text. Nothing here talks to a
// service: the dialogs are only opened, keyed and closed.
#include "common/FakeCredentialStore.h"
#include "common/MainWindowFixture.h"
#include "dialogs/TfrmAbout.h"
#include "dialogs/TfrmLog.h"
#include "dialogs/TfrmLogin.h"
#include "dialogs/TfrmModifyLocal.h"
#include "dialogs/TfrmModifyUserPwd.h"
#include "tunnel/TunnelSupervisor.h"

#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

using namespace quillon;
using namespace quillon::test;

namespace {

enum class Kind { Login, ModifyLocal, ModifyPassword, Log, About };

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestDialogFrames : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowFixture> f;

    std::unique_ptr<QDialog> make(Kind kind)
    {
        TfrmMainClient* w = f->window.get();
        switch (kind) {
        case Kind::Login:
            return std::make_unique<TfrmLogin>(*f->core, f->prompter, w);
        case Kind::ModifyLocal:
            return std::make_unique<TfrmModifyLocal>(*f->core, f->prompter, w);
        case Kind::ModifyPassword:
            return std::make_unique<TfrmModifyUserPwd>(*f->core, f->prompter, w);
        case Kind::Log:
            return std::make_unique<TfrmLog>(w->StatusLog(), w);
        case Kind::About:
            return std::make_unique<TfrmAbout>(f->prompter, f->paths.AdvImageFile(),
                                               f->dir.filePath("Desktop"), w);
        }
        return {};
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<MainWindowFixture>();
        QVERIFY(f->dir.isValid());
        f->create();
        ClientCoreParts::Supervisor(*f->core).TimerAutoStart.stop();
    }
    void cleanup() { f.reset(); }

    void mainWindowOpensCentredOnTheScreen()
    {
        TfrmMainClient& w = *f->window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint centre = w.screen()->availableGeometry().center();
        QVERIFY2((w.geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                                .arg(w.geometry().center().x())
                                .arg(w.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
    }

    void dialogs_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("escapeCloses");
        // The three input dialogs close on Escape; the log and the about box
        // have no key handling of their own.
        QTest::newRow("login") << Kind::Login << true;
        QTest::newRow("modify mapping") << Kind::ModifyLocal << true;
        QTest::newRow("change password") << Kind::ModifyPassword << true;
        QTest::newRow("log") << Kind::Log << false;
        QTest::newRow("about") << Kind::About << false;
    }
    void dialogs()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, escapeCloses);
        TfrmMainClient& w = *f->window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A little away from the screen's centre, so that centred on the
        // window and centred on the screen differ, while the largest dialog
        // (the log) still fits on the screen around the window's centre.
        const QPoint place = w.screen()->availableGeometry().center() + QPoint(20, 10) - w.rect().center();
        w.move(place);
        QTRY_COMPARE(w.pos(), place);

        std::unique_ptr<QDialog> d = make(kind);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        const QPoint offset = d->geometry().center() - w.geometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("dialog centre off by %1,%2").arg(offset.x()).arg(offset.y())));

        QTest::keyClick(d.get(), Qt::Key_Escape);
        QCOMPARE(d->isVisible(), !escapeCloses);
    }

    void passwordFieldsShowStars_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("field");
        QTest::newRow("login password") << Kind::Login << "edPASSWORD";
        QTest::newRow("old password") << Kind::ModifyPassword << "edpwd_old";
    }
    void passwordFieldsShowStars()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, field);
        std::unique_ptr<QDialog> d = make(kind);
        d->show();
        auto* edit = d->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->setText(QStringLiteral("pa55密码"));
        QCOMPARE(edit->displayText(), QStringLiteral("******"));
    }
};

QTEST_MAIN(TestDialogFrames)
#include "test_dialog_frames.moc"

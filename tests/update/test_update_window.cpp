// The main window's update check, interactive upgrade and banner against the
// real back end.
#include "ReleaseBackend.h"
#include "app/ClickableLabel.h"
#include "app/TfrmMainClient.h"
#include "common/FixedClock.h"
#include "common/MainWindowFixture.h"
#include "common/MiniHttpServer.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "dialogs/TfrmUpgradeProgress.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quillon;
using quillon::test::component;
using quillon::test::HeldRelease;
using quillon::test::MiniHttpServer;
using quillon::test::readAll;
using quillon::test::RecordingPrompter;
using quillon::test::ReleaseBackend;
using quillon::test::standIn;

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A PNG of side × side pixels of noise (noise does not compress, so the size
// follows the side).
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, rng->generate() | 0xff000000u);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Ends the test with a message unless disarmed within ms: a program that does
// not end must fail the test, not hang it.
class Watchdog
{
public:
    Watchdog(int ms, const char* what)
        : m_thread([this, ms, what] {
              std::unique_lock lock(m_mutex);
              if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_disarmed; }))
                  qFatal("%s within %d ms", what, ms);
          })
    {
    }
    ~Watchdog() { disarm(); }
    void disarm()
    {
        {
            std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    std::thread m_thread; // last: starts once the rest is there
};

// An end of the session as Windows announces it through Qt: aboutToQuit
// first, then the event loop ends, without any window being closed.
void endLikeTheSystem()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    QCoreApplication::exit(0);
}

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// One program folder with the stand-in installed, services pointing at the
// back end, and the window (created by makeWindow).
struct Fixture
{
    ReleaseBackend backend;
    QTemporaryDir dir;
    QString program;
    QString publicKeyHex;
    RecordingPrompter prompter;
    std::shared_ptr<test::FixedClock> clock =
        std::make_shared<test::FixedClock>(QDateTime(QDate(2027, 3, 15), QTime(12, 0)));
    std::unique_ptr<ClientCore> core;
    std::unique_ptr<TfrmMainClient> window;
    AppPaths paths;
    // Not 0: the platform service (the update address) is asked here instead.
    quint16 platformPort = 0;

    bool setUp(bool withRelease = true)
    {
        paths = AppPaths::ForFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("install"));
        program = dir.filePath(QStringLiteral("install/quillon"));
        if (!writeFile(program, standIn("v1")))
            return false;
        QFile(program).setPermissions(QFile::Permissions(0x7755));
        publicKeyHex = backend.genKey();
        if (withRelease && !(backend.putFile(QStringLiteral("quillon"), standIn("v2")) &&
                             backend.signRelease(QStringLiteral("06/05/2030"))))
            return false;
        return backend.start();
    }
    bool publishAddress() { return backend.setUpdateAddress(backend.infoUrl()); }

    // Services come from their own file, so a test may break setting.ini.
    void makeWindow(bool show = true, const QString& publicKey = {})
    {
        const QString services = dir.filePath(QStringLiteral("services.ini"));
        QString section = backend.servicesSection(publicKey.isEmpty() ? publicKeyHex : publicKey);
        if (platformPort) {
            static const QRegularExpression platform(QStringLiteral("^Platform=[^\r\n]*"),
                                                     QRegularExpression::MultilineOption);
            section.replace(platform,
                            QStringLiteral("Platform=CommunicationProtocol=http;HostName=127.0.0.1;Port=%1")
                                .arg(platformPort));
        }
        writeFile(services, section.toUtf8());
        core = std::make_unique<ClientCore>(paths, ServiceSettings::Load(services), nullptr);
        MainWindowOptions options;
        options.prompter = &prompter;
        options.installedProgram = program;
        options.restartWaitsForExit = false;
        options.clock = clock;
        window = std::make_unique<TfrmMainClient>(*core, options);
        if (show)
            window->show();
    }
    bool untouched() const { return readAll(program) == standIn("v1"); }
    // Starts the upgrade as a click on the link (or the icon) does and lets
    // the window run until it has ended; false when it did not end.
    bool runUpgrade(bool fromIcon = false)
    {
        QSignalSpy finished(window.get(), &TfrmMainClient::UpgradeFinished);
        if (fromIcon)
            window->IUPDATEClick();
        else
            window->LUPDATEQUILLONClick();
        return finished.wait(60000);
    }
    bool runCheck()
    {
        QSignalSpy finished(window.get(), &TfrmMainClient::UpdateCheckFinished);
        component<ClickableLabel>(*window, "IUPDATE")->setVisible(true);
        window->TimerCheckUpdate.start();
        window->TimerCheckUpdateTimer();
        if (window->TimerCheckUpdate.isActive() || !component<ClickableLabel>(*window, "IUPDATE")->isHidden())
            qWarning("the check must stop its timer and hide the icon first");
        if (!finished.wait(20000))
            qFatal("the update check did not finish");
        return finished.first().first().toBool();
    }
    // Lets a fetch started by the window's show end.
    void waitForAdvertFetch(QSignalSpy& spy)
    {
        if (spy.isEmpty() && !spy.wait(20000))
            qFatal("the advertisement fetch did not finish");
    }
};

} // namespace

class TestUpdateWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkShowsIconOnlyForNewerSignedRelease_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("available");
        QTest::newRow("newer signed release") << QStringLiteral("newer") << true;
        QTest::newRow("installed is as new") << QStringLiteral("same date") << false;
        QTest::newRow("no address") << QStringLiteral("no address") << false;
        QTest::newRow("service down") << QStringLiteral("down") << false;
        QTest::newRow("signed by another key") << QStringLiteral("other key") << false;
        QTest::newRow("no release key") << QStringLiteral("no key") << false;
    }
    void checkShowsIconOnlyForNewerSignedRelease()
    {
        QFETCH(QString, situation);
        QFETCH(bool, available);
        Fixture fx;
        QVERIFY2(fx.setUp(), qPrintable(fx.backend.lastError()));
        if (situation != QLatin1String("no address"))
            QVERIFY(fx.publishAddress());
        if (situation == QLatin1String("same date"))
            IniWriteString(fx.paths.SettingsFile(), QStringLiteral("QUILLON_C"), QStringLiteral("UPDATEDATE"),
                           QStringLiteral("06/05/2030"));
        QString key;
        if (situation == QLatin1String("other key"))
            key = QString(64, QLatin1Char('1'));
        else if (situation == QLatin1String("no key"))
            key = QStringLiteral(" "); // blank: no key at all
        fx.makeWindow(true, key);
        QVERIFY(component<ClickableLabel>(*fx.window, "IUPDATE")->isHidden());
        if (situation == QLatin1String("down"))
            fx.backend.stop();
        QCOMPARE(fx.runCheck(), available);
        QCOMPARE(!component<ClickableLabel>(*fx.window, "IUPDATE")->isHidden(), available);
        QVERIFY(component<ClickableLabel>(*fx.window, "LUPDATEQUILLON")->isHidden());
        QVERIFY(fx.prompter.messages.isEmpty());
        QVERIFY(fx.untouched());
        // Only a build without a key says why no update can appear.
        QCOMPARE(fx.window->StatusLog().Lines().count(TfrmMainClient::NoReleaseKeyStatusText()),
                 situation == QLatin1String("no key") ? 1 : 0);
    }

    void interactiveUpgradeReplacesAndRestarts()
    {
        Fixture fx;
        QVERIFY2(fx.setUp(), qPrintable(fx.backend.lastError()));
        QVERIFY(fx.publishAddress());
        fx.makeWindow();
        QVERIFY(fx.window->isVisible());
        QVERIFY(fx.runUpgrade(true));

        const QStringList texts = fx.prompter.texts();
        QVERIFY2(texts.size() == 2, qPrintable(texts.join(QLatin1Char('|'))));
        QCOMPARE(texts[0], QStringLiteral("即将进行在线自动升级，继续吗？"));
        QVERIFY(texts[1].contains(QStringLiteral("06/05/2030"))); // the upgrader's own question
        QCOMPARE(readAll(fx.program), standIn("v2"));
        const QString today = QStringLiteral("03/15/2027"); // the fixture's clock
        QCOMPARE(IniReadString(fx.paths.SettingsFile(), QStringLiteral("QUILLON_C"),
                               QStringLiteral("UPDATEDATE"), {}),
                 today);
        QCOMPARE(fx.window->LocalVersionDate, today);
        QVERIFY(fx.window->UpgradeDone);
        // The window closed without asking anything more.
        QVERIFY(!fx.window->isVisible());
        QCOMPARE(fx.prompter.messages.size(), 2);
        const QString argv = QFileInfo(fx.program).absolutePath() + QStringLiteral("/argv.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(argv).isEmpty(), 10000);
        const QByteArray line = readAll(argv);
        QVERIFY2(line.startsWith("v2 ") && line.endsWith(" /afterupgrade\n"), line.constData());
    }

    // The upgrade runs on a lane of its own: while its first question is
    // open, a silent check still answers, and the window's thread stays free.
    void checkAnswersWhileTheUpgradeAsks()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QVERIFY(fx.publishAddress());
        fx.makeWindow();
        const QString firstQuestion = QStringLiteral("即将进行在线自动升级，继续吗？");
        bool asked = false;
        bool available = false;
        fx.prompter.defaultAnswer = false;
        fx.prompter.onMessage = [&](const RecordingPrompter::Message& m) {
            if (m.text != firstQuestion)
                return;
            asked = true;
            available = fx.runCheck(); // as a modal box, with its own event loop
        };
        QVERIFY(fx.runUpgrade());
        QVERIFY(asked);
        QVERIFY(available);
        QCOMPARE(fx.prompter.texts(), QStringList{firstQuestion});
        QVERIFY(fx.untouched());
        QVERIFY(!fx.window->UpgradeDone);
    }

    // Cancel in the progress dialog: nothing is replaced or recorded.
    void cancelInProgressDialog()
    {
        Fixture fx;
        QVERIFY(fx.setUp(false));
        // A release large enough to report progress many times.
        QByteArray big = standIn("v2") + "# " + QByteArray(8 << 20, 'p') + "\n";
        QVERIFY(fx.backend.putFile(QStringLiteral("quillon"), big));
        QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
        QVERIFY(fx.publishAddress());
        fx.makeWindow();
        bool clicked = false;
        // The user presses cancel once the dialog shows the first progress.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&clicked] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<TfrmUpgradeProgress*>(w);
                    dialog && dialog->isVisible() && !clicked) {
                    dialog->BTNCANCEL->click();
                    clicked = true;
                }
            }
        });
        poll.start(5);
        QVERIFY(fx.runUpgrade());
        poll.stop();
        QVERIFY(clicked);
        QVERIFY(fx.untouched());
        QVERIFY(!fx.window->UpgradeDone);
        QVERIFY(fx.window->isVisible());
        QCOMPARE(fx.prompter.lastText(), QStringLiteral("升级已取消，已安装的程序没有改动。"));
        QVERIFY(IniReadString(fx.paths.SettingsFile(), QStringLiteral("QUILLON_C"),
                              QStringLiteral("UPDATEDATE"), {})
                    .isEmpty());
        QCOMPARE(QDir(QFileInfo(fx.program).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("quillon")});
    }

    void interactiveRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("service down")
            << QStringLiteral("down") << QStringList{QStringLiteral("无法连接网络！请重新尝试！")};
        QTest::newRow("no address") << QStringLiteral("no address")
                                    << QStringList{QStringLiteral("在线升级暂不可用！请稍后重新尝试！")};
        QTest::newRow("declined") << QStringLiteral("declined")
                                  << QStringList{QStringLiteral("即将进行在线自动升级，继续吗？")};
    }
    void interactiveRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, texts);
        Fixture fx;
        QVERIFY(fx.setUp());
        if (situation != QLatin1String("no address"))
            QVERIFY(fx.publishAddress());
        fx.makeWindow();
        if (situation == QLatin1String("down"))
            fx.backend.stop();
        fx.prompter.defaultAnswer = situation != QLatin1String("declined");
        QVERIFY(fx.runUpgrade());
        QCOMPARE(fx.prompter.texts(), texts);
        QVERIFY(fx.untouched());
        QVERIFY(!fx.window->UpgradeDone);
        QVERIFY(fx.window->isVisible());
    }

    // A file that cannot be put in place after every file was fetched: the
    // program stays as it was and the window still hides to the tray on close.
    void replaceFailureKeepsWindowOpen()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QVERIFY(fx.backend.putFile(QStringLiteral("extra.dat"), QByteArray(4096, 'x')));
        QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030")));
        QVERIFY(fx.publishAddress());
        // A non-empty folder in the way of extra.dat: its rename must fail.
        QVERIFY(QDir(QFileInfo(fx.program).absolutePath()).mkpath(QStringLiteral("extra.dat/keep")));
        fx.makeWindow();
        QVERIFY(fx.runUpgrade());
        QVERIFY2(fx.prompter.lastText().contains(QStringLiteral("extra.dat")),
                 qPrintable(fx.prompter.lastText()));
        QVERIFY(fx.untouched());
        QVERIFY(!fx.window->UpgradeDone);
        QVERIFY(fx.window->isVisible());
        // The release is offered again: no new version date was recorded.
        QVERIFY(IniReadString(fx.paths.SettingsFile(), QStringLiteral("QUILLON_C"),
                              QStringLiteral("UPDATEDATE"), {})
                    .isEmpty());
        QCOMPARE(fx.window->LocalVersionDate, QStringLiteral("03/31/2018"));
        QVERIFY(fx.runCheck());
        // The title-bar close hides (or minimises without a tray) instead.
        QVERIFY(!fx.window->close());
        QVERIFY(fx.window->isHidden() || fx.window->isMinimized());
    }

    // A version date that cannot be stored is reported and stops the upgrade
    // before anything is put in place.
    void unwritableSettingsStopUpgrade()
    {
        Fixture fx;
        QVERIFY(fx.setUp());
        QVERIFY(fx.publishAddress());
        // A folder in the settings file's place: no write can replace it.
        QVERIFY(QDir(fx.dir.path()).mkpath(QStringLiteral("setting.ini/keep")));
        fx.makeWindow();
        QVERIFY(fx.runUpgrade());
        bool reported = false;
        for (const auto& m : fx.prompter.messages)
            reported |= m.kind == RecordingPrompter::Kind::Error &&
                        m.text.startsWith(QStringLiteral("Unable to write to"));
        QVERIFY2(reported, qPrintable(fx.prompter.texts().join(QLatin1Char('|'))));
        QVERIFY(!fx.window->UpgradeDone);
        QVERIFY(fx.untouched());
        QVERIFY(fx.window->isVisible());
    }

    // The program ends while the upgrade waits for the network or for an
    // answer: by the exit command (confirmed), or as the system ends it (the
    // event loop stops without a close). It ends within a bound, as the
    // program entry runs it (the event loop, then the window goes); the
    // upgrade is given up with nothing replaced or recorded and no message.
    void programEndsDuringUpgrade_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("byExitCommand");
        QTest::newRow("exit command, address call held") << QStringLiteral("address") << true;
        QTest::newRow("exit command, information file held") << QStringLiteral("info") << true;
        QTest::newRow("exit command, release file held") << QStringLiteral("file") << true;
        QTest::newRow("exit command while the upgrade asks") << QStringLiteral("ask") << true;
        QTest::newRow("system end, release file held") << QStringLiteral("file") << false;
        QTest::newRow("system end while the upgrade asks") << QStringLiteral("ask") << false;
    }
    void programEndsDuringUpgrade()
    {
        QFETCH(QString, stage);
        QFETCH(bool, byExitCommand);
        const QByteArray release = standIn("v2");
        MiniHttpServer held(HeldRelease(release));
        const QString heldBase = QStringLiteral("http://127.0.0.1:%1/held/").arg(held.port());
        Fixture fx;
        QVERIFY(fx.setUp(false));
        QVERIFY(fx.backend.putFile(QStringLiteral("quillon"), release));
        QVERIFY(fx.backend.signRelease(QStringLiteral("06/05/2030"),
                                       stage == QLatin1String("file") ? heldBase : QString()));
        QVERIFY(fx.backend.setUpdateAddress(
            stage == QLatin1String("info") ? heldBase + QStringLiteral("info.json") : fx.backend.infoUrl()));
        if (stage == QLatin1String("address"))
            fx.platformPort = held.port();
        fx.makeWindow();

        const QByteArray heldTarget = stage == QLatin1String("address") ? QByteArray("GetUpdateAddress")
                                      : stage == QLatin1String("info")  ? QByteArray("/held/info.json")
                                                                        : QByteArray("/held/quillon");
        const auto heldReached = [&held, &heldTarget] {
            for (const auto& r : held.requests())
                if (r.target.contains(heldTarget))
                    return true;
            return false;
        };
        bool ended = false;
        const auto end = [&] {
            if (ended)
                return;
            ended = true;
            if (byExitCommand)
                fx.window->N1Click(); // confirmed: the prompter answers yes
            else
                endLikeTheSystem();
        };
        const QString firstQuestion = QStringLiteral("即将进行在线自动升级，继续吗？");
        if (stage == QLatin1String("ask")) {
            // While the question box is open.
            fx.prompter.onMessage = [&](const RecordingPrompter::Message& m) {
                if (m.text == firstQuestion)
                    end();
            };
        }
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (stage != QLatin1String("ask") && heldReached())
                end();
        });
        QTimer::singleShot(0, fx.window.get(), [&] {
            poll.start(20);
            fx.window->LUPDATEQUILLONClick();
        });
        {
            // As the program entry: the event loop, then the window goes.
            Watchdog dog(30000, "the program did not end during the upgrade");
            QCoreApplication::exec();
            fx.window.reset();
        }
        poll.stop();
        QVERIFY(ended);
        QVERIFY(fx.untouched());
        // Nothing staged was left behind either.
        QCOMPARE(QDir(QFileInfo(fx.program).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("quillon")});
        QVERIFY(IniReadString(fx.paths.SettingsFile(), QStringLiteral("QUILLON_C"),
                              QStringLiteral("UPDATEDATE"), {})
                    .isEmpty());
        // Only questions were put: no message of a given-up upgrade.
        for (const auto& m : fx.prompter.messages)
            QVERIFY2(m.kind == RecordingPrompter::Kind::Question, qPrintable(m.text));
        if (stage == QLatin1String("ask"))
            QVERIFY(fx.prompter.texts().contains(firstQuestion));
        else
            QVERIFY(heldReached());
    }

    void bannerFetch_data()
    {
        QTest::addColumn<bool>("advertSet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pictureSide"); // 0: none
        QTest::addColumn<bool>("oldPicture");
        QTest::addColumn<bool>("fileAfter");
        QTest::addColumn<bool>("fileIsNew");
        QTest::newRow("picture of 512 bytes or more is cached")
            << true << QStringLiteral("新年优惠") << 24 << false << true << true;
        QTest::newRow("small picture leaves no file")
            << true << QStringLiteral("新年优惠") << 1 << true << false << false;
        QTest::newRow("false answer keeps old picture") << false << QString() << 0 << true << true << false;
        QTest::newRow("blank text") << true << QStringLiteral("   ") << 24 << false << true << true;
    }
    void bannerFetch()
    {
        QFETCH(bool, advertSet);
        QFETCH(QString, text);
        QFETCH(int, pictureSide);
        QFETCH(bool, oldPicture);
        QFETCH(bool, fileAfter);
        QFETCH(bool, fileIsNew);
        Fixture fx;
        QVERIFY(fx.setUp(false));
        const QByteArray picture = pictureSide ? noisePng(pictureSide) : QByteArray();
        QVERIFY(pictureSide != 24 || picture.size() >= 512);
        QVERIFY(pictureSide != 1 || picture.size() < 512);
        if (advertSet)
            QVERIFY2(fx.backend.setAdvert(text, QStringLiteral("https://quillon.example/promo"), picture),
                     qPrintable(fx.backend.lastError()));
        const QByteArray old = noisePng(30);
        if (oldPicture)
            QVERIFY(writeFile(fx.paths.AdvImageFile(), old));

        fx.makeWindow(false);
        QSignalSpy fetched(fx.window.get(), &TfrmMainClient::AdvertFetchFinished);
        fx.window->show();
        fx.waitForAdvertFetch(fetched);
        QCOMPARE(fx.window->CurrentAdvert().text, text);

        const QString panelBefore = fx.window->StatusPanelText(3);
        fx.window->TimervdaTimer();
        QCOMPARE(QFile::exists(fx.paths.AdvImageFile()), fileAfter);
        if (fileAfter)
            QCOMPARE(readAll(fx.paths.AdvImageFile()), fileIsNew ? picture : old);
        QCOMPARE(fx.window->StatusPanelText(3), text.trimmed().isEmpty() ? panelBefore : text);
        QCOMPARE(fx.window->StatusPanelText(3) == TfrmMainClient::AdvertPanelDesignText(),
                 text.trimmed().isEmpty());
        if (fileAfter)
            QVERIFY(!component<ClickableLabel>(*fx.window, "IVDA")->pixmap().isNull());
        QVERIFY(!fx.window->Timervda.isActive());
        QVERIFY(fx.prompter.messages.isEmpty());
    }

    void noFetchWhileControlServiceUnreachable()
    {
        Fixture fx;
        QVERIFY(fx.setUp(false));
        QVERIFY(
            fx.backend.setAdvert(QStringLiteral("text"), QStringLiteral("https://x.example/"), noisePng(1)));
        const QByteArray old = noisePng(30);
        QVERIFY(writeFile(fx.paths.AdvImageFile(), old));
        fx.makeWindow(false); // not shown: the services are not marked reachable
        QVERIFY(!ClientCoreParts::Session(*fx.core).CtrlServiceReachable());
        QSignalSpy fetched(fx.window.get(), &TfrmMainClient::AdvertFetchFinished);
        fx.window->NAT_ADV_GETADVTISEINFORMATEION(QString());
        QVERIFY(!fetched.wait(1500));
        QCOMPARE(readAll(fx.paths.AdvImageFile()), old);
        QVERIFY(fx.window->CurrentAdvert().text.isEmpty());
    }

    void bannerClickOpensLink()
    {
        Fixture fx;
        QVERIFY(fx.setUp(false));
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
        fx.makeWindow(false);
        {
            // No advertisement yet: no link, the click does nothing.
            QSignalSpy fetched(fx.window.get(), &TfrmMainClient::AdvertFetchFinished);
            fx.window->show();
            fx.waitForAdvertFetch(fetched);
            fx.window->IVDAClick();
            QVERIFY(recorder.opened.isEmpty());
        }
        QVERIFY(fx.backend.setAdvert(QStringLiteral("t"), QStringLiteral("https://quillon.example/promo?a=1"),
                                     noisePng(24)));
        QSignalSpy fetched(fx.window.get(), &TfrmMainClient::AdvertFetchFinished);
        fx.window->NAT_ADV_GETADVTISEINFORMATEION(QString());
        fx.waitForAdvertFetch(fetched);
        fx.window->IVDAClick();
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://quillon.example/promo?a=1"))});
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QVERIFY(fx.prompter.messages.isEmpty());
    }
};

QTEST_MAIN(TestUpdateWindow)
#include "test_update_window.moc"

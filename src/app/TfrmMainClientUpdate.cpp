// Main-window members of the update check, the upgrade and the banner.
#include "app/TfrmMainClient.h"

#include "app/ClickableLabel.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmUpgradeProgress.h"
#include "service/ServiceError.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"
#include "update/HexDesDecrypt.h"
#include "update/UpdateAddress.h"
#include "update/Upgrader.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <mutex>
#include <thread>

namespace quillon {

// One upgrader for the window. The background check and the interactive
// upgrade both configure it; the lock keeps them apart.
struct TfrmMainClient::UpdateState
{
    std::mutex lock;
    Upgrader upgrader;
};

std::shared_ptr<TfrmMainClient::UpdateState> TfrmMainClient::updateState()
{
    if (!m_update)
        m_update = std::make_shared<UpdateState>();
    return m_update;
}

namespace {

// Runs work on a short-lived thread that nobody waits for; its answer comes
// back through the window's hand-over. A thread that cannot be started is the
// same as a check that failed: nothing happens.
template <typename Work> void startBackground(Work&& work)
{
    try {
        std::thread(std::forward<Work>(work)).detach();
    } catch (...) {
    }
}

} // namespace

void TfrmMainClient::NAT_ADV_GETADVTISEINFORMATEION(const QString& userName)
{
    if (!m_deps.session->CtrlServiceReachable())
        return;
    const ConnectionSettingsSet control = m_deps.operations->settings().control;
    const QString file = m_deps.paths.AdvImageFile();
    std::shared_ptr<AdvertStore> store = m_advert;
    std::shared_ptr<HandOver> back = m_fromBackground;
    startBackground([control, userName, store, file, back, this] {
        FetchAdvertisement(control, userName, *store, file);
        // Runs only while the window lives (the hand-over closes before).
        back->Post([this] { Q_EMIT advertFetchFinished(); });
    });
}

void TfrmMainClient::ShowUpdateAvailable()
{
    LUPDATEQUILLON->setVisible(false);
    IUPDATE->setVisible(false);

    const ServiceSettings settings = m_deps.operations->settings();
    // Without the release key nothing could be verified, so the check below
    // never finds an update; say so where an operator looks for the reason.
    if (ReleasePublicKey(settings).isEmpty())
        m_deps.hub->PublishStatus(NoReleaseKeyStatusText());
    const QString userName = m_deps.session->SessionUserName();
    const QString mac = m_deps.session->MachineMAC();
    const QString localVersionDate = LocalVersionDate;
    std::shared_ptr<UpdateState> state = updateState();
    std::shared_ptr<HandOver> back = m_fromBackground;
    startBackground([=, this] {
        bool available = false;
        // While the interactive upgrade holds the upgrader, this check stands
        // aside: the icon stays hidden until the next check.
        if (std::unique_lock lock{state->lock, std::try_to_lock}) {
            state->upgrader.PublicKey = ReleasePublicKey(settings);
            available = SilentUpdateCheck(settings, userName, mac, localVersionDate, state->upgrader);
        }
        // Runs only while the window lives (the hand-over closes before).
        back->Post([this, available] {
            IUPDATE->setVisible(available);
            Q_EMIT updateCheckFinished(available);
        });
    });
}

QString TfrmMainClient::NoReleaseKeyStatusText()
{
    return QStringLiteral("未配置升级签名公钥 (QUILLON_UPDATE_PUBLIC_KEY 或 setting.ini 的 UpdatePublicKey)，不提供在线升级");
}

void TfrmMainClient::TimerCheckUpdateTimer()
{
    TimerCheckUpdate.stop();
    ShowUpdateAvailable();
}

void TfrmMainClient::LUPDATEQUILLONClick()
{
    const ServiceSettings settings = m_deps.operations->settings();
    QString address;
    try {
        address =
            FetchUpdateAddress(settings, m_deps.session->SessionUserName(), m_deps.session->MachineMAC());
    } catch (...) {
        m_deps.prompter->information(this, QStringLiteral("无法连接网络！请重新尝试！"));
        return;
    }
    if (address.isEmpty()) {
        m_deps.prompter->information(this, QStringLiteral("在线升级暂不可用！请稍后重新尝试！"));
        return;
    }
    if (!m_deps.prompter->question(this, QStringLiteral("即将进行在线自动升级，继续吗？")))
        return;
    QString url;
    try {
        url = HexDesDecrypt(address, settings.updateKey);
    } catch (const HexStringError& e) {
        m_deps.prompter->error(this, e.message());
        return;
    }

    std::shared_ptr<UpdateState> state = updateState();
    std::unique_lock locker(state->lock);
    Upgrader& upgrader = state->upgrader;
    upgrader.InfoFileURL = url;
    upgrader.VersionDate = LocalVersionDate;
    upgrader.ShowMessages = DefaultUpgradeMessages;
    upgrader.PublicKey = ReleasePublicKey(settings);
    upgrader.ExecutablePath =
        m_deps.installedProgram.isEmpty() ? QCoreApplication::applicationFilePath() : m_deps.installedProgram;
    // The arguments this program got, without the marker of an earlier
    // upgrade, which the restart appends again.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeAll(QStringLiteral("/afterupgrade"));
    upgrader.RestartArguments = arguments;
    upgrader.RestartAfterPid = m_deps.restartWaitsForExit ? QCoreApplication::applicationPid() : 0;

    TfrmUpgradeProgress progress(this);
    upgrader.hooks.ask = [this](const QString& text) { return m_deps.prompter->question(this, text); };
    upgrader.hooks.inform = [this](const QString& text) { m_deps.prompter->information(this, text); };
    upgrader.hooks.progress = [&progress](const QString& name, qint64 received, qint64 total) {
        if (!progress.isVisible())
            progress.show();
        return progress.report(name, received, total);
    };
    upgrader.hooks.fileDone = [this](const QString& name) {
        MyAutoUpgraderProFileDone(name);
        // A version date that could not be stored stops the upgrade: the
        // restarted program would offer the same release again.
        return UpgradeDone;
    };
    const bool upgradeDoneBefore = UpgradeDone;
    const Upgrader::Outcome outcome = upgrader.run(false);
    upgrader.hooks = {};
    progress.hide();
    locker.unlock();

    if (outcome == Upgrader::Outcome::Upgraded) {
        // The new program starts once this one has ended; UpgradeDone lets the
        // close through without a question.
        UpgradeDone = true;
        close();
    } else {
        // The files were fetched but not put in place, so nothing will close
        // the program: the title-bar close must hide to the tray again rather
        // than end the program and its tunnels.
        UpgradeDone = upgradeDoneBefore;
    }
}

void TfrmMainClient::IVDAClick()
{
    const QString link = m_advert->get().link;
    if (link.isEmpty())
        return;
    // A link the system cannot open shows nothing.
    (void)QDesktopServices::openUrl(QUrl::fromUserInput(link));
}

void TfrmMainClient::MyAutoUpgraderProFileDone(const QString&)
{
    try {
        IniWriteString(m_deps.paths.SettingsFile(), QStringLiteral("QUILLON_C"), QStringLiteral("UPDATEDATE"),
                       TodayDate);
    } catch (const IniWriteError& e) {
        m_deps.prompter->error(this, e.message());
        return;
    }
    LocalVersionDate = TodayDate;
    UpgradeDone = true;
}

} // namespace quillon

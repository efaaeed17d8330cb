// Main-window members of the update check, the upgrade and the banner: what
// the window shows of them and how it answers the upgrade. The work itself,
// its lanes and its lock belong to UpdateFlow.
#include "app/TfrmMainClient.h"

#include "app/ClickableLabel.h"
#include "core/ClientCore.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmUpgradeProgress.h"
#include "support/IniFile.h"
#include "support/StatusHub.h"
#include "update/UpdateFlow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace quillon {

void TfrmMainClient::CreateUpdateFlow()
{
    UpdateFlowSettings settings;
    settings.executablePath = m_options.installedProgram.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                   : m_options.installedProgram;
    // The arguments this program got, without the marker of an earlier
    // upgrade, which the restart appends again.
    settings.restartArguments = QCoreApplication::arguments().mid(1);
    settings.restartArguments.removeAll(QStringLiteral("/afterupgrade"));
    settings.restartAfterPid = m_options.restartWaitsForExit ? QCoreApplication::applicationPid() : 0;
    settings.leftoverList = m_core.Paths().UpgradeLeftoversFile();
    m_update = m_core.CreateUpdateFlow(std::move(settings));
    // The system may end the program without closing the window (Windows
    // at log-off says so here first): an upgrade under way is given up
    // before the event loop stops, so none of its questions shows any more.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_update.get(),
            [flow = m_update.get()] { flow->Close(); });
    connect(m_update.get(), &UpdateFlow::CheckFinished, this, [this](bool available) {
        m_ui.IUPDATE->setVisible(available);
        Q_EMIT UpdateCheckFinished(available);
    });
    connect(m_update.get(), &UpdateFlow::AdvertFetchFinished, this, &TfrmMainClient::AdvertFetchFinished);
}

Advert TfrmMainClient::CurrentAdvert() const
{
    return m_update->CurrentAdvert();
}

void TfrmMainClient::NAT_ADV_GETADVTISEINFORMATEION(const QString& userName)
{
    m_update->StartAdvertFetch(userName, m_core.Paths().AdvImageFile());
}

void TfrmMainClient::ShowUpdateAvailable()
{
    m_ui.LUPDATEQUILLON->setVisible(false);
    m_ui.IUPDATE->setVisible(false);
    // Without the release key nothing could be verified, so the check below
    // never finds an update; say so where an operator looks for the reason.
    if (!m_update->CanVerifyReleases())
        m_core.Hub().PublishStatus(NoReleaseKeyStatusText());
    m_update->StartSilentCheck(LocalVersionDate);
}

QString TfrmMainClient::NoReleaseKeyStatusText()
{
    return QStringLiteral(
        "未配置升级签名公钥 (QUILLON_UPDATE_PUBLIC_KEY 或 setting.ini 的 UpdatePublicKey)，不提供在线升级");
}

void TfrmMainClient::TimerCheckUpdateTimer()
{
    TimerCheckUpdate.stop();
    ShowUpdateAvailable();
}

void TfrmMainClient::LUPDATEQUILLONClick()
{
    // One upgrade at a time: the window stays live while it runs.
    if (m_upgrading)
        return;
    // A child of the window, so it goes with the window should the program
    // end before the upgrade does.
    auto* progress = new TfrmUpgradeProgress(this);
    progress->setWindowModality(Qt::ApplicationModal);
    // The address call and the downloads run on a lane of the update flow;
    // its questions, messages, progress and file-done reports come here as
    // the flow's signals, on the window's thread, which answers through the
    // flow's commands and never waits for that lane. The connections go with
    // the dialog, or at the end of the upgrade.
    UpdateFlow* flow = m_update.get();
    connect(flow, &UpdateFlow::UpgradeQuestion, progress, [this, flow](const QString& text) {
        flow->AnswerUpgradeQuestion(m_options.prompter->Question(this, text));
    });
    connect(flow, &UpdateFlow::UpgradeInformation, progress,
            [this](const QString& text) { m_options.prompter->Information(this, text); });
    connect(flow, &UpdateFlow::UpgradeProgress, progress,
            [progress](const QString& name, qint64 received, qint64 total) {
                if (!progress->isVisible())
                    progress->show();
                progress->Report(name, received, total);
            });
    connect(progress, &TfrmUpgradeProgress::CancelRequested, flow, &UpdateFlow::CancelUpgrade);
    connect(flow, &UpdateFlow::UpgradeFileDone, progress, [this, flow](const QString& name) {
        MyAutoUpgraderProFileDone(name);
        // Raised once every file is in place. A version date that could not
        // be stored puts the old files back: the restarted program would
        // offer the same release again.
        flow->AnswerUpgradeFileDone(UpgradeDone);
    });
    connect(flow, &UpdateFlow::UpgradeAddressError, progress,
            [this](const QString& text) { m_options.prompter->Error(this, text); });
    if (!flow->StartInteractiveUpgrade(LocalVersionDate)) {
        delete progress;
        return;
    }
    m_upgrading = true;
    const bool upgradeDoneBefore = UpgradeDone;
    connect(
        flow, &UpdateFlow::UpgradeFinished, this,
        [this, flow, progress, upgradeDoneBefore](Upgrader::Outcome outcome) {
            disconnect(flow, nullptr, progress, nullptr);
            disconnect(progress, nullptr, flow, nullptr);
            progress->hide();
            progress->deleteLater();
            m_upgrading = false;
            if (outcome == Upgrader::Outcome::Upgraded) {
                // The new program starts once this one has ended; UpgradeDone
                // lets the close through without a question.
                UpgradeDone = true;
                close();
            } else {
                // The files were fetched but not put in place, so nothing will
                // close the program: the title-bar close must hide to the tray
                // again rather than end the program and its tunnels.
                UpgradeDone = upgradeDoneBefore;
            }
            Q_EMIT UpgradeFinished(outcome == Upgrader::Outcome::Upgraded);
        },
        Qt::SingleShotConnection);
}

void TfrmMainClient::IVDAClick()
{
    const QString link = CurrentAdvert().link;
    if (link.isEmpty())
        return;
    // A link the system cannot open shows nothing.
    (void)QDesktopServices::openUrl(QUrl::fromUserInput(link));
}

void TfrmMainClient::MyAutoUpgraderProFileDone(const QString&)
{
    try {
        IniWriteString(m_core.Paths().SettingsFile(), QStringLiteral("QUILLON_C"),
                       QStringLiteral("UPDATEDATE"), TodayDate);
    } catch (const IniWriteError& e) {
        m_options.prompter->Error(this, e.Message());
        return;
    }
    LocalVersionDate = TodayDate;
    UpgradeDone = true;
}

} // namespace quillon

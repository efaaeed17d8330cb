#include "update/UpdateFlow.h"

#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "update/HexDesDecrypt.h"
#include "update/UpdateAddress.h"

#include "support/BackgroundThread.h"
#include "support/HandOver.h"

#include <mutex>

namespace quillon {

// One upgrader: the background check and the interactive upgrade both
// configure it; the lock keeps them apart.
struct UpdateFlow::Shared
{
    std::mutex lock;
    Upgrader upgrader;
    AdvertStore advert;
};

UpdateFlow::UpdateFlow(SessionOperations& operations, SessionState& session, UpdateFlowSettings settings,
                       QObject* parent)
    : QObject(parent), m_operations(operations), m_session(session), m_settings(std::move(settings)),
      m_shared(std::make_shared<Shared>()), m_fromBackground(std::make_shared<HandOver>(this))
{
}

UpdateFlow::~UpdateFlow()
{
    Close();
}

void UpdateFlow::Close()
{
    m_fromBackground->Close();
}

bool UpdateFlow::CanVerifyReleases() const
{
    return !ReleasePublicKey(m_operations.Settings()).isEmpty();
}

Advert UpdateFlow::CurrentAdvert() const
{
    return m_shared->advert.Get();
}

void UpdateFlow::StartAdvertFetch(const QString& userName, const QString& imageFile)
{
    if (!m_session.CtrlServiceReachable())
        return;
    const ConnectionSettingsSet control = m_operations.Settings().control;
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<HandOver> back = m_fromBackground;
    StartBackgroundThread([control, userName, shared, imageFile, back, this] {
        FetchAdvertisement(control, userName, shared->advert, imageFile);
        // Runs only while the flow lives (the hand-over closes before).
        back->Post([this] { Q_EMIT AdvertFetchFinished(); });
    });
}

void UpdateFlow::StartSilentCheck(const QString& localVersionDate)
{
    const ServiceSettings settings = m_operations.Settings();
    const QString userName = m_session.SessionUserName();
    const QString mac = m_session.MachineMAC();
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<HandOver> back = m_fromBackground;
    StartBackgroundThread([=, this] {
        bool available = false;
        // While the interactive upgrade holds the upgrader, this check stands
        // aside: the answer is "none" until the next check.
        if (std::unique_lock lock{shared->lock, std::try_to_lock}) {
            shared->upgrader.PublicKey = ReleasePublicKey(settings);
            available = SilentUpdateCheck(settings, userName, mac, localVersionDate, shared->upgrader);
        }
        // Runs only while the flow lives (the hand-over closes before).
        back->Post([this, available] { Q_EMIT CheckFinished(available); });
    });
}

Upgrader::Outcome UpdateFlow::RunInteractiveUpgrade(const QString& localVersionDate,
                                                    const UpgraderHooks& hooks,
                                                    const std::function<void(const QString&)>& showError)
{
    const auto inform = [&hooks](const QString& text) {
        if (hooks.inform)
            hooks.inform(text);
    };
    const ServiceSettings settings = m_operations.Settings();
    QString address;
    try {
        address = FetchUpdateAddress(settings, m_session.SessionUserName(), m_session.MachineMAC());
    } catch (...) {
        inform(QStringLiteral("无法连接网络！请重新尝试！"));
        return Upgrader::Outcome::Failed;
    }
    if (address.isEmpty()) {
        inform(QStringLiteral("在线升级暂不可用！请稍后重新尝试！"));
        return Upgrader::Outcome::Failed;
    }
    if (!hooks.ask || !hooks.ask(QStringLiteral("即将进行在线自动升级，继续吗？")))
        return Upgrader::Outcome::Declined;
    QString url;
    try {
        url = HexDesDecrypt(address, settings.updateKey);
    } catch (const HexStringError& e) {
        if (showError)
            showError(e.Message());
        return Upgrader::Outcome::Failed;
    }

    std::unique_lock locker(m_shared->lock);
    Upgrader& upgrader = m_shared->upgrader;
    upgrader.InfoFileURL = url;
    upgrader.VersionDate = localVersionDate;
    upgrader.ShowMessages = DefaultUpgradeMessages;
    upgrader.PublicKey = ReleasePublicKey(settings);
    upgrader.ExecutablePath = m_settings.executablePath;
    upgrader.RestartArguments = m_settings.restartArguments;
    upgrader.RestartAfterPid = m_settings.restartAfterPid;
    upgrader.LeftoverList = m_settings.leftoverList;
    upgrader.hooks = hooks;
    const Upgrader::Outcome outcome = upgrader.Run(false);
    upgrader.hooks = {};
    return outcome;
}

} // namespace quillon

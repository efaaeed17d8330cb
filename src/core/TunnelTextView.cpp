#include "core/TunnelTextView.h"

#include "QuillonConfig.h"
#include "tunnel/TunnelEngine.h"

namespace quillon {

QString TunnelTextView::OperatorContactText()
{
    return QStringLiteral("请联系我司获取映射端口: ") + QString::fromUtf8(config::OperatorTelephone);
}

void TunnelTextView::ShowState(const TunnelState& state)
{
    switch (state.phase) {
    case TunnelState::Phase::Up:
        SetStatusPanel(1, QStringLiteral("已登录"));
        SetUserLabel(QStringLiteral("用户: ") + state.user, std::nullopt);
        SetStatusPanel(2, state.mappings > 0 ? QStringLiteral("已成功建立隧道(映射): ") +
                                                   QString::number(state.mappings) + QStringLiteral(" 条")
                                             : ContactText());
        return;
    case TunnelState::Phase::Down:
        SetStatusPanel(1, QStringLiteral("未登录"));
        SetStatusPanel(2, QStringLiteral("请点击右上角登录..."));
        SetUserLabel(QStringLiteral("请登录..."), QStringLiteral("点击登录"));
        return;
    case TunnelState::Phase::SigningIn:
        SetStatusPanel(2, QStringLiteral("正在自动登录..."));
        return;
    }
}

void TunnelTextView::ShowFailure(const TunnelFailure& failure)
{
    using Kind = TunnelFailure::Kind;
    switch (failure.kind) {
    case Kind::LoginRefused:
        ShowMessage(QStringLiteral("无法获取NAT数据！") + QLatin1Char('\r') + failure.detail);
        return;
    case Kind::RelayPortNotANumber:
        ShowError(QStringLiteral("'%1' is not a valid integer value").arg(failure.detail));
        return;
    case Kind::RelayUnreachable:
        ShowMessage(QStringLiteral("无法连接NAT服务！") + QLatin1Char('\r') + failure.detail);
        return;
    case Kind::MappingListDamaged:
        ShowError(QStringLiteral("List index out of bounds (%1)").arg(failure.detail));
        return;
    case Kind::ConfigurationRefused:
        ShowError(TunnelEngine::RefusedConfigurationText(failure.detail));
        return;
    case Kind::ConfigurationUnwritable:
        ShowError(QStringLiteral("Unable to write to %1").arg(failure.detail));
        return;
    }
}

} // namespace quillon

/*
 * Turns a TunnelState or TunnelFailure into the texts a screen shows, and hands them to the
 * derived screen's pure virtual setters and boxes. ShowState picks the panel and user-label texts
 * by phase, with RecoveringText for the recovery's wait. ShowFailure builds its text with
 * FailureText. Quiet failures go to ShowNote as one line in m_notes' wording, and the rest go to
 * ShowMessage or ShowError by kind.
 */
#include "core/TunnelTextView.h"

#include "QuillonConfig.h"
#include "tunnel/TunnelEngine.h"

#include <QCoreApplication>

namespace quillon {

QString TunnelTextView::OperatorContactText()
{
    // The telephone from the build configuration is appended as it is, after the translated
    // prefix.
    return QCoreApplication::translate("TunnelTextView", "请联系我司获取映射端口: ") +
           QString::fromUtf8(config::OperatorTelephone);
}

void TunnelTextView::ShowState(const TunnelState& state)
{
    switch (state.phase) {
    case TunnelState::Phase::Up:
        // Up leaves the hint untouched (nullopt), and panel 2 falls back to ContactText, which a
        // screen may override, when no mapping runs. With mappings 3, the %1 becomes 3.
        SetStatusPanel(1, QCoreApplication::translate("TunnelTextView", "已登录"));
        SetUserLabel(QCoreApplication::translate("TunnelTextView", "用户: ") + state.user, std::nullopt);
        SetStatusPanel(2, state.mappings > 0
                              ? QCoreApplication::translate("TunnelTextView", "已成功建立隧道(映射): %1 条")
                                    .arg(state.mappings)
                              : ContactText());
        return;
    case TunnelState::Phase::Down:
        SetStatusPanel(1, QCoreApplication::translate("TunnelTextView", "未登录"));
        SetStatusPanel(2, QCoreApplication::translate("TunnelTextView", "请点击右上角登录..."));
        SetUserLabel(QCoreApplication::translate("TunnelTextView", "请登录..."),
                     QCoreApplication::translate("TunnelTextView", "点击登录"));
        return;
    // Only panel 2 changes, so panel 1 and the user label keep what the previous phase set.
    case TunnelState::Phase::SigningIn:
        SetStatusPanel(2, QCoreApplication::translate("TunnelTextView", "正在自动登录..."));
        return;
    case TunnelState::Phase::Recovering: {
        // Counts as signed in only when the local client is the trouble and a user name is known.
        // Service, relay and proxy troubles show as signed out.
        const bool signedIn = (state.trouble == TunnelState::Trouble::ClientEnded ||
                               state.trouble == TunnelState::Trouble::ClientFileBlocked) &&
                              !state.user.isEmpty();
        SetStatusPanel(1, signedIn ? QCoreApplication::translate("TunnelTextView", "已登录")
                                   : QCoreApplication::translate("TunnelTextView", "未登录"));
        if (signedIn)
            SetUserLabel(QCoreApplication::translate("TunnelTextView", "用户: ") + state.user, std::nullopt);
        else
            SetUserLabel(QCoreApplication::translate("TunnelTextView", "请登录..."),
                         QCoreApplication::translate("TunnelTextView", "点击登录"));
        SetStatusPanel(2, RecoveringText(state));
        return;
    }
    }
}

QString TunnelTextView::RecoveringText(const TunnelState& state)
{
    // Zero or less means a try is under way now, so no countdown wording applies.
    if (state.retryInSeconds <= 0)
        return QCoreApplication::translate("TunnelTextView", "正在重新连接...");
    switch (state.trouble) {
    case TunnelState::Trouble::ServiceUnreachable:
        return QCoreApplication::translate("TunnelTextView", "网络不可用或服务器无响应，%1 秒后重试")
            .arg(state.retryInSeconds);
    case TunnelState::Trouble::RelayUnreachable:
        return QCoreApplication::translate("TunnelTextView", "无法连接中转服务器，%1 秒后重试")
            .arg(state.retryInSeconds);
    case TunnelState::Trouble::ProxyRefused:
        return QCoreApplication::translate("TunnelTextView", "代理服务器拒绝连接中转服务器，%1 秒后重试")
            .arg(state.retryInSeconds);
    case TunnelState::Trouble::ClientFileBlocked:
        return QCoreApplication::translate("TunnelTextView",
                                           "隧道客户端文件被安全软件拦截，%1 秒后重新写入并启动")
            .arg(state.retryInSeconds);
    case TunnelState::Trouble::ClientEnded:
        // Breaks out to the shared text below, which also serves any value the switch does not
        // name.
        break;
    }
    return QCoreApplication::translate("TunnelTextView", "隧道客户端已退出，%1 秒后重新启动")
        .arg(state.retryInSeconds);
}

QString TunnelTextView::HintText(const QString& hint, Wording wording)
{
    // A service's own words have no entry in the catalogue and come back as
    // they are.
    return wording == Wording::Translated
               ? QCoreApplication::translate("SessionOperations", hint.toUtf8().constData())
               : hint;
}

QString TunnelTextView::FailureText(const TunnelFailure& failure, Wording wording)
{
    using Kind = TunnelFailure::Kind;
    switch (failure.kind) {
    case Kind::LoginRefused:
        // QT_TRANSLATE_NOOP only marks the source text for the catalogue. Worded then decides
        // between the source and the translation, and the detail follows after a CR.
        return Worded("TunnelTextView", QT_TRANSLATE_NOOP("TunnelTextView", "无法获取NAT数据！"), wording) +
               QLatin1Char('\r') + HintText(failure.detail, wording);
    case Kind::RelayPortNotANumber:
        // Fixed English texts such as this one ignore the wording.
        return QStringLiteral("'%1' is not a valid integer value").arg(failure.detail);
    case Kind::RelayUnreachable:
        return Worded("TunnelTextView", QT_TRANSLATE_NOOP("TunnelTextView", "无法连接NAT服务！"), wording) +
               QLatin1Char('\r') + HintText(failure.detail, wording);
    case Kind::MappingListDamaged:
        return QStringLiteral("List index out of bounds (%1)").arg(failure.detail);
    case Kind::ConfigurationRefused:
        return TunnelEngine::RefusedConfigurationText(failure.detail, wording);
    case Kind::ConfigurationUnwritable:
        return QStringLiteral("Unable to write to %1").arg(failure.detail);
    case Kind::PasswordUnreadable:
        return Worded(
            "TunnelTextView",
            failure.detail.isEmpty()
                ? QT_TRANSLATE_NOOP("TunnelTextView", "无法自动登录：没有保存的密码，请点击右上角登录。")
                : QT_TRANSLATE_NOOP(
                      "TunnelTextView",
                      "无法自动登录：系统的密码存储无法访问，读不到保存的密码，请点击右上角登录。"),
            wording);
    }
    // Reached only for a kind outside the enumeration.
    return {};
}

void TunnelTextView::ShowFailure(const TunnelFailure& failure)
{
    using Kind = TunnelFailure::Kind;
    // Quiet failures use the notes' wording, and CRs become spaces. The trim drops the trailing
    // space that an empty detail leaves: "X\r" becomes "X " and then "X".
    if (failure.quiet) {
        ShowNote(FailureText(failure, m_notes).replace(QLatin1Char('\r'), QLatin1Char(' ')).trimmed());
        return;
    }
    // A failure the user must see is always in translated words.
    const QString text = FailureText(failure);
    switch (failure.kind) {
    // These three kinds get an information box, and every other kind is reported as an error.
    case Kind::LoginRefused:
    case Kind::RelayUnreachable:
    case Kind::PasswordUnreadable:
        ShowMessage(text);
        return;
    default:
        ShowError(text);
        return;
    }
}

} // namespace quillon

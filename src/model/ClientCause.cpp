#include "model/ClientCause.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace quillon {

namespace {

struct Words
{
    QLatin1StringView words;
    ClientCause cause;
};

// The frp client's words, each with the cause it tells of. The first entry
// found in the words wins, so the more specific come first: a local service
// that refuses its connection reads "connect to local service [...] error:
// dial tcp ...: connect: connection refused", which is not the relay refusing.
// The network errors are Go's, as frpc prints them on Linux and on Windows.
constexpr std::array Table{
    Words{QLatin1StringView("connect to local service ["), ClientCause::LocalServiceDown},
    Words{QLatin1StringView("port already used"), ClientCause::RemotePortInUse},
    // A port the relay may open but which another program there holds.
    Words{QLatin1StringView("port unavailable"), ClientCause::RemotePortInUse},
    Words{QLatin1StringView("port not allowed"), ClientCause::RemotePortNotAllowed},
    Words{QLatin1StringView("no available port"), ClientCause::RemotePortNotAllowed},
    Words{QLatin1StringView("exceed the max_ports_per_client"), ClientCause::RemotePortNotAllowed},
    Words{QLatin1StringView("router config conflict"), ClientCause::WebAddressInUse},
    Words{QLatin1StringView("authorization failed"), ClientCause::TokenRefused},
    // The relay takes a sign-in only within its time limit of the client's
    // clock.
    Words{QLatin1StringView("authorization timeout"), ClientCause::ClockOff},
    Words{QLatin1StringView("no such host"), ClientCause::RelayNameNotFound},
    Words{QLatin1StringView("server misbehaving"), ClientCause::RelayNameNotFound},
    Words{QLatin1StringView("connection refused"), ClientCause::RelayRefused},
    Words{QLatin1StringView("actively refused"), ClientCause::RelayRefused},
    Words{QLatin1StringView("i/o timeout"), ClientCause::RelayTimedOut},
    Words{QLatin1StringView("connection timed out"), ClientCause::RelayTimedOut},
    Words{QLatin1StringView("did not properly respond"), ClientCause::RelayTimedOut},
};

struct Key
{
    ClientCause cause;
    QLatin1StringView key;
};

constexpr std::array Keys{
    Key{ClientCause::RemotePortInUse, QLatin1StringView("remote-port-in-use")},
    Key{ClientCause::RemotePortNotAllowed, QLatin1StringView("remote-port-not-allowed")},
    Key{ClientCause::WebAddressInUse, QLatin1StringView("web-address-in-use")},
    Key{ClientCause::TokenRefused, QLatin1StringView("token-refused")},
    Key{ClientCause::ClockOff, QLatin1StringView("clock-off")},
    Key{ClientCause::RelayRefused, QLatin1StringView("relay-refused")},
    Key{ClientCause::RelayTimedOut, QLatin1StringView("relay-timed-out")},
    Key{ClientCause::RelayNameNotFound, QLatin1StringView("relay-name-not-found")},
    Key{ClientCause::LocalServiceDown, QLatin1StringView("local-service-down")},
    Key{ClientCause::ClientFileMissing, QLatin1StringView("client-file-missing")},
    Key{ClientCause::ClientFileBlocked, QLatin1StringView("client-file-blocked")},
};

} // namespace

ClientCause CauseOfClientWords(QStringView words)
{
    for (const Words& entry : Table)
        if (words.contains(entry.words))
            return entry.cause;
    return ClientCause::None;
}

QString CauseText(ClientCause cause, Wording wording)
{
    // The texts are marked with QT_TRANSLATE_NOOP so that lupdate finds them
    // under this context.
    const auto say = [wording](const char* text) { return Worded("ClientCause", text, wording); };
    switch (cause) {
    case ClientCause::None:
        break;
    case ClientCause::RemotePortInUse:
        return say(QT_TRANSLATE_NOOP("ClientCause",
                                     "中转服务器上的外网端口已被占用，请稍后重试或联系我司更换端口。"));
    case ClientCause::RemotePortNotAllowed:
        return say(
            QT_TRANSLATE_NOOP("ClientCause", "中转服务器不允许使用此外网端口，请联系我司确认映射的端口。"));
    case ClientCause::WebAddressInUse:
        return say(
            QT_TRANSLATE_NOOP("ClientCause", "此外网网址已被另一条映射使用，请联系我司确认映射的网址。"));
    case ClientCause::TokenRefused:
        return say(
            QT_TRANSLATE_NOOP("ClientCause", "中转服务器拒绝了隧道的令牌，请重新登录；仍然失败请联系我司。"));
    case ClientCause::ClockOff:
        return say(QT_TRANSLATE_NOOP("ClientCause",
                                     "本机时间与中转服务器相差太大，请校正电脑的日期和时间后重新登录。"));
    case ClientCause::RelayRefused:
        return say(QT_TRANSLATE_NOOP(
            "ClientCause", "中转服务器拒绝连接（服务器未运行或端口被防火墙拦截），请检查网络或稍后重试。"));
    case ClientCause::RelayTimedOut:
        return say(QT_TRANSLATE_NOOP("ClientCause", "连接中转服务器超时，请检查网络、防火墙或代理设置。"));
    case ClientCause::RelayNameNotFound:
        return say(QT_TRANSLATE_NOOP("ClientCause",
                                     "找不到中转服务器的地址（域名解析失败），请检查网络和 DNS 设置。"));
    case ClientCause::LocalServiceDown:
        return say(QT_TRANSLATE_NOOP(
            "ClientCause", "本地服务没有响应，请确认内网地址和端口正确、本地服务已启动且未被防火墙拦截。"));
    case ClientCause::ClientFileMissing:
    case ClientCause::ClientFileBlocked:
        // Both are the same trouble to the user: the program tries again by
        // itself, so nothing here asks for a new sign-in.
        return say(QT_TRANSLATE_NOOP(
            "ClientCause", "隧道客户端文件被安全软件拦截（删除、清空、改动或禁止运行）。请在安全软件中"
                           "允许该文件，并把本程序的文件夹加入排除项。"));
    }
    return {};
}

QString ClientFileCauseText(const QString& file, Wording wording)
{
    const QString native = QDir::toNativeSeparators(file);
    const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    return Worded("ClientCause",
                  QT_TRANSLATE_NOOP(
                      "ClientCause",
                      "隧道客户端文件 %1 被安全软件拦截（删除、清空、改动或禁止运行）。请在安全软件中"
                      "允许该文件（Windows 安全中心 → 病毒和威胁防护 → 保护历史记录 → 允许），并把"
                      "文件夹 %2 加入排除项。"),
                  wording)
        .arg(native, folder);
}

QString CauseStatusText(const QString& mapping, ClientCause cause, Wording wording)
{
    return Worded("TunnelEngine", QT_TRANSLATE_NOOP("TunnelEngine", "映射 %1: %2"), wording)
        .arg(mapping, CauseText(cause, wording));
}

QString CauseKey(ClientCause cause)
{
    for (const Key& entry : Keys)
        if (entry.cause == cause)
            return entry.key;
    return {};
}

ClientCause CauseFromKey(QStringView key)
{
    for (const Key& entry : Keys)
        if (key == entry.key)
            return entry.cause;
    return ClientCause::None;
}

} // namespace quillon

#include "core/Diagnostics.h"

#include "core/ClientCore.h"
#include "platform/MachineIdentity.h"
#include "service/ServiceConnection.h"
#include "service/ServiceError.h"
#include "service/ServiceSettings.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"
#include "support/SettingCodec.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

namespace quillon {

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("Diagnostics", text);
}

// The address of one connection set, as the service connection reads it.
QString ConnectionAddress(const ConnectionSettingsSet& set)
{
    QStringList lines;
    for (const QString& encoded : set.encodedParams)
        lines << DecodeSetting(encoded);
    try {
        const ConnectionParams p = ConnectionParams::Parse(DecodeSetting(set.encodedDriverName),
                                                           DecodeSetting(set.encodedConnectionName), lines);
        QString address = QStringLiteral("%1://%2").arg(p.protocol, p.hostName);
        if (p.port > 0)
            address += QLatin1Char(':') + QString::number(p.port);
        address += QLatin1Char('/') + p.urlPath;
        if (!p.proxyHost.isEmpty())
            address +=
                Tr(QT_TRANSLATE_NOOP("Diagnostics", "（代理 %1:%2）")).arg(p.proxyHost).arg(p.proxyPort);
        return address;
    } catch (const ServiceError&) {
        return Tr(QT_TRANSLATE_NOOP("Diagnostics", "（设置无法使用）"));
    }
}

QString WithoutUser(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo);
}

} // namespace

QString Diagnostics::DefaultVersion()
{
    return SessionState::SoftName() + QLatin1Char(' ') + SessionState::ClientVersion();
}

QString Diagnostics::DefaultSystem()
{
    return QStringLiteral("%1 (%2 %3, %4)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

QStringList Diagnostics::ServiceAddresses(const ServiceSettings& services)
{
    return {Tr(QT_TRANSLATE_NOOP("Diagnostics", "NAT 数据服务: ")) + ConnectionAddress(services.natData),
            Tr(QT_TRANSLATE_NOOP("Diagnostics", "控制服务: ")) + ConnectionAddress(services.control),
            Tr(QT_TRANSLATE_NOOP("Diagnostics", "平台服务: ")) + ConnectionAddress(services.platform),
            Tr(QT_TRANSLATE_NOOP("Diagnostics", "公网地址查询: ")) + WithoutUser(services.publicIpUrl),
            Tr(QT_TRANSLATE_NOOP("Diagnostics", "网络检测: ")) + WithoutUser(services.connectivityUrl)};
}

QStringList Diagnostics::KnownSecrets(ClientCore& core)
{
    const SessionState& session = ClientCoreParts::Session(core);
    QStringList secrets{session.SessionPassword(),
                        session.RelayPrivilegeToken(),
                        session.SessionCloudId(),
                        session.SessionUserId(),
                        session.MachineMAC(),
                        session.MachineDriveSerial(),
                        session.MachineComputerName(),
                        QString::fromStdString(platform::MachineMac()),
                        QString::fromStdString(platform::MachineDriveSerial()),
                        QString::fromStdString(platform::MachineComputerName()),
                        QSysInfo::machineHostName(),
                        core.Remembered().Read().password,
                        IniReadString(core.Paths().SettingsFile(), RememberedLogin::Section(),
                                      RememberedLogin::PasswordKey(), {})};
    const ServiceSettings& services = ClientCoreParts::Operations(core).Settings();
    for (const ConnectionSettingsSet* set : {&services.natData, &services.control, &services.platform}) {
        QStringList lines;
        for (const QString& encoded : set->encodedParams)
            lines << DecodeSetting(encoded);
        try {
            const ConnectionParams p = ConnectionParams::Parse(
                DecodeSetting(set->encodedDriverName), DecodeSetting(set->encodedConnectionName), lines);
            secrets << p.password;
        } catch (const ServiceError&) {
        }
        // As the settings carry them, too.
        secrets << set->encodedParams;
    }
    secrets << services.updateKey;
    // Every proxy login the program may have used or passed on: the one the
    // last sign-in resolved (manual, the system's or the environment's) and
    // those of the environment, which the tunnel client reads by itself.
    // The pair as well, for a "Basic" login written out.
    QList<TunnelProxy> proxies{session.RelayProxy(), services.tunnelProxy.manual};
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        const QUrl url = QUrl::fromUserInput(env.value(QString::fromLatin1(name)));
        if (!url.password().isEmpty())
            proxies.append({url.host(), url.port(), url.userName(), url.password()});
    }
    for (const TunnelProxy& proxy : proxies) {
        if (proxy.password.isEmpty())
            continue;
        secrets << proxy.password;
        if (!proxy.user.isEmpty())
            secrets << proxy.user + QLatin1Char(':') + proxy.password;
    }
    return secrets;
}

QString Diagnostics::Scrub(QString text, const QStringList& secrets)
{
    QStringList known;
    QStringList wholeValuesOnly;
    for (const QString& secret : secrets) {
        const QString s = secret.trimmed();
        if (s.isEmpty())
            continue;
        // A short secret, or one that is part of the program's own name (a
        // built-in service password may be), would blank ordinary text and
        // the report's headings wherever it stands: it is hidden only where
        // it stands as a whole value.
        if (s.size() < MinSecretLength || SessionState::SoftName().contains(s, Qt::CaseInsensitive)) {
            wholeValuesOnly << s;
            continue;
        }
        known << s;
        // A hardware address is also written with colons.
        if (s.size() == 17 && s.count(QLatin1Char('-')) == 5)
            known << QString(s).replace(QLatin1Char('-'), QLatin1Char(':'));
        // As a web address carries it, and as a "Basic" login or a
        // settings value does (with and without its padding).
        const QByteArray utf8 = s.toUtf8();
        known << QString::fromLatin1(QUrl::toPercentEncoding(s)) << QString::fromLatin1(utf8.toBase64())
              << QString::fromLatin1(utf8.toBase64(QByteArray::OmitTrailingEquals));
    }
    known.removeDuplicates();
    // The longest first: a secret that holds a shorter one goes whole.
    std::sort(known.begin(), known.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : known)
        text.replace(s, Hidden(), Qt::CaseInsensitive);
    for (const QString& s : wholeValuesOnly) {
        const QRegularExpression value(
            QStringLiteral(R"((?<=[=:])(\s*)%1(?=$|[\s&;,@/"']))").arg(QRegularExpression::escape(s)),
            QRegularExpression::MultilineOption);
        text.replace(value, QStringLiteral("\\1") + Hidden());
    }
    // Whatever else a line quotes as a token or a password, and the
    // password of any web address that carries a login.
    static const QRegularExpression quoted(
        QStringLiteral(R"(((?:privilege_token|token|password|passwd|pwd)\s*[=:]\s*)[^\s&;,]+)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(quoted, QStringLiteral("\\1") + Hidden());
    static const QRegularExpression userInfo(QStringLiteral(R"((\b[a-z][a-z0-9+.-]*://[^\s/:@]*:)[^\s/@]+@)"),
                                             QRegularExpression::CaseInsensitiveOption);
    text.replace(userInfo, QStringLiteral("\\1") + Hidden() + QLatin1Char('@'));
    return text;
}

QString Diagnostics::Text() const
{
    QStringList out;
    out << Tr(QT_TRANSLATE_NOOP("Diagnostics", "Quillon 诊断信息"))
        << Tr(QT_TRANSLATE_NOOP("Diagnostics", "版本: ")) + version
        << Tr(QT_TRANSLATE_NOOP("Diagnostics", "系统: ")) + system
        << Tr(QT_TRANSLATE_NOOP("Diagnostics", "隧道: ")) + tunnel
        << Tr(QT_TRANSLATE_NOOP("Diagnostics", "映射 (%1 条):")).arg(mappings.size());
    for (const Mapping& m : mappings) {
        QString line = QStringLiteral("  %1  %2  %3 -> %4  %5")
                           .arg(m.name, m.type, m.publicAddress, m.local,
                                m.live.isEmpty() ? QStringLiteral("-") : m.live);
        if (!m.reason.isEmpty())
            line += QStringLiteral(" (%1)").arg(m.reason);
        if (!m.cause.isEmpty())
            line += QStringLiteral(" ") + m.cause;
        out << line;
    }
    out << Tr(QT_TRANSLATE_NOOP("Diagnostics", "服务地址:"));
    for (const QString& address : serviceAddresses)
        out << QStringLiteral("  ") + address;
    const QStringList last = statusLines.mid(qMax(qsizetype(0), statusLines.size() - MaxStatusLines));
    out << Tr(QT_TRANSLATE_NOOP("Diagnostics", "最近 %1 条状态:")).arg(last.size());
    for (const QString& line : last)
        out << QStringLiteral("  ") + line;
    // After the scrub: its examples look like quoted passwords.
    const QString note = Tr(QT_TRANSLATE_NOOP(
        "Diagnostics", "（已隐藏已知的密码、令牌和机器标识；少于 4 个字符的密码只在作为完整的值"
                       "出现时隐藏，例如 password=… 或 用户:密码@，其他位置可能仍然可见。）"));
    return Scrub(out.join(QLatin1Char('\n')) + QLatin1Char('\n'), secrets) + note + QLatin1Char('\n');
}

} // namespace quillon

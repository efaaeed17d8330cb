#include "methods/NatDataMethods.h"

#include "methods/DelimitedColumn.h"
#include "storage/InputRules.h"

#include <QJsonValue>

namespace quillon::backend {

using Args = RestDispatcher::CallArgs;

namespace {

// Hints shown by the client after its own prefix.
const char* const kWrongLogin = "帐号或密码错误";
const char* const kDisabled = "帐号已停用";
const char* const kExpired = "帐号已过期";
const char* const kLoginOk = "登录成功";
const char* const kNotSignedIn = "请重新登录";
const char* const kNoRelay = "线路不存在";
const char* const kNoMapping = "映射不存在";
const char* const kBadName = "映射名称设置有误(注意必须4字符以上)！";
const char* const kBadAddress = "内网地址设置有误！";
const char* const kBadIpv6 = "内网IPv6地址设置有误！";
const char* const kBadPortText = "内网端口设置有误！";
const char* const kBadPortRange = "请设置合适的内网端口(1~65535)！";
const char* const kBadWebAddress = "自定义域名设置有误！";
const char* const kEdited = "修改成功";
const char* const kBadNewPassword = "新密码须为6到64个字符，且不含控制字符";
const char* const kPasswordChanged = "密码修改成功";
const char* const kTooManyAttempts = "尝试次数过多，请稍后再试";
const char* const kBusy = "服务器繁忙，请稍后再试";

QJsonValue S(const std::string& text)
{
    return QJsonValue(QString::fromStdString(text));
}

// The service's "no": every text output before the hint empty, then the hint
// and false.
QJsonArray Refusal(int emptyOutputs, const std::string& hint)
{
    QJsonArray out;
    for (int i = 0; i < emptyOutputs; ++i)
        out.append(S(""));
    out.append(S(hint));
    out.append(false);
    return out;
}

// User ids are the decimal account ids handed out by the login.
std::optional<std::int64_t> ParseId(const std::string& text)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::stoll(text);
}

// The event log keeps what the client says about itself, escaped and cut to a
// sane size, beside the address of the connection the call came on (the
// client's own idea of its public address is only a claim).
Database::Event MakeEvent(const char* kind, std::int64_t userId, const Args& a, int mac, int computer,
                          int serial, int address)
{
    auto field = [&a](int index) { return InputRules::EventText(a.Text(index), 256); };
    Database::Event e;
    e.kind = kind;
    e.userId = userId;
    e.mac = field(mac);
    e.computerName = field(computer);
    e.driveSerial = field(serial);
    e.address = a.Peer();
    e.claimedAddress = field(address);
    return e;
}

} // namespace

void NatDataMethods::RegisterWith(RestDispatcher& d)
{
    auto bind = [this](QJsonArray (NatDataMethods::*m)(const Args&)) {
        return [this, m](const Args& a) { return (this->*m)(a); };
    };
    using Id = RemoteMethodId;
    // The calls that always derive a password key run on threads of their own.
    const auto key = RestDispatcher::Cost::PasswordKey;
    d.Register(Id::UserLogin, bind(&NatDataMethods::Login), key);
    d.Register(Id::UserLogout, bind(&NatDataMethods::Logout));
    d.Register(Id::MappingList, bind(&NatDataMethods::MappingList));
    d.Register(Id::RelayDetails, bind(&NatDataMethods::RelayDetails));
    d.Register(Id::EditMapping, bind(&NatDataMethods::EditMapping), key);
    d.Register(Id::HeartBeat, bind(&NatDataMethods::HeartBeat));
    d.Register(Id::ChangePassword, bind(&NatDataMethods::ChangePassword), key);
    d.Register(Id::UserAvailable, bind(&NatDataMethods::UserAvailable));
}

std::optional<Database::Account> NatDataMethods::AccountOf(const std::string& userId)
{
    const auto id = ParseId(userId);
    return id ? m_db.FindAccountById(*id) : std::nullopt;
}

std::string NatDataMethods::StateRefusal(const Database::Account& account)
{
    if (account.disabled)
        return kDisabled;
    // Valid through the whole day it names (dates compare as text).
    if (!account.expires.empty() && account.expires < InputRules::TodayIso())
        return kExpired;
    return {};
}

void NatDataMethods::Record(const Database::Event& event)
{
    if (m_events.Allow(event.userId, event.address))
        m_db.RecordEvent(event);
}

NatDataMethods::Credentials NatDataMethods::CheckCredentials(const std::optional<Database::Account>& account,
                                                             const std::string& name,
                                                             const std::string& password, const Args& call,
                                                             PasswordVerifier::Wait wait,
                                                             SignInLimiter::Attempt* matched)
{
    SignInLimiter::Attempt attempt = m_limiter.Begin(name, call.Peer());
    if (!attempt.Allowed()) {
        switch (attempt.RefusedBy()) {
        case SignInLimiter::Budget::AccountFromAddress:
            ++m_metrics->refusals[ServiceMetrics::kAccountFromAddress];
            break;
        case SignInLimiter::Budget::Account:
            ++m_metrics->refusals[ServiceMetrics::kAccountTotal];
            break;
        default:
            ++m_metrics->refusals[ServiceMetrics::kAddress];
        }
        call.HoldAnswer(m_limiter.RefusalHold());
        return Credentials::TooManyAttempts;
    }
    if (!account || account->name != name)
        return m_passwords.VerifyNothing(password, wait) ? Credentials::Mismatch : Credentials::Busy;
    const auto match = m_passwords.Verify(account->id, account->password, password, wait);
    if (!match) {
        // Nothing was tried, so the attempt does not count.
        m_limiter.GiveBack(attempt);
        return Credentials::Busy;
    }
    if (!*match)
        return Credentials::Mismatch;
    m_limiter.Succeeded(attempt);
    if (matched)
        *matched = std::move(attempt);
    return Credentials::Match;
}

const char* NatDataMethods::CredentialsHint(Credentials outcome, const char* mismatch)
{
    switch (outcome) {
    case Credentials::TooManyAttempts:
        return kTooManyAttempts;
    case Credentials::Busy:
        return kBusy;
    default:
        return mismatch;
    }
}

// 0 SUSERNAME 1 SPWD 2 SMAC 3 SCOMPUTERNAME 4 SDRIVERSERIAL 5 SVERSION 6 SWEBIP
// 7 OUT_DAYS (an input, always 0)
// → OUT_SCLOUDID, OUT_SUSERID, OUT_SISFREE, OUT_SEXPIRYDATE, OUT_HINT, result
QJsonArray NatDataMethods::Login(const Args& a)
{
    auto refuse = [](const std::string& hint) { return Refusal(4, hint); };
    const std::string name = a.Text(0), password = a.Text(1);
    const auto account = name.empty() ? std::nullopt : m_db.FindAccountByName(name);
    if (const auto outcome = CheckCredentials(account, name, password, a); outcome != Credentials::Match) {
        ++m_metrics->signIns[outcome == Credentials::TooManyAttempts ? ServiceMetrics::kTooManyAttempts
                             : outcome == Credentials::Busy          ? ServiceMetrics::kBusy
                                                                     : ServiceMetrics::kWrongLogin];
        return refuse(CredentialsHint(outcome, kWrongLogin));
    }
    if (const std::string why = StateRefusal(*account); !why.empty()) {
        ++m_metrics->signIns[ServiceMetrics::kAccountUnusable];
        return refuse(why);
    }
    ++m_metrics->signIns[ServiceMetrics::kSignedIn];
    m_grants.Grant(account->id, account->relayId, a.Peer());
    Record(MakeEvent("login", account->id, a, 2, 3, 4, 6));
    return QJsonArray{
        S(account->relayId), S(std::to_string(account->id)), S("0"), S(account->expires), S(kLoginOk), true};
}

// 0 SUSERID 1 SMAC 2 SCOMPUTERNAME 3 SDRIVERSERIAL 4 SWEBIP → result
QJsonArray NatDataMethods::Logout(const Args& a)
{
    const auto account = AccountOf(a.Text(0));
    if (!account)
        return QJsonArray{false};
    Record(MakeEvent("logout", account->id, a, 1, 2, 3, 4));
    return QJsonArray{true};
}

// 0 SUSERID 1 SMAC 2 SCOMPUTERNAME 3 SDRIVERSERIAL 4 SWEBIP → result
QJsonArray NatDataMethods::HeartBeat(const Args& a)
{
    ++m_metrics->heartbeats;
    const auto account = AccountOf(a.Text(0));
    if (!account)
        return QJsonArray{false};
    Record(MakeEvent("heartbeat", account->id, a, 1, 2, 3, 4));
    return QJsonArray{StateRefusal(*account).empty()};
}

// 0 SUSERID → result. An empty id means nobody has signed in yet: there is
// no account to stop, so the answer is true. An unknown id (account removed)
// is false, like a disabled or expired one.
QJsonArray NatDataMethods::UserAvailable(const Args& a)
{
    const std::string text = a.Text(0);
    if (text.empty())
        return QJsonArray{true};
    const auto account = AccountOf(text);
    return QJsonArray{account && StateRefusal(*account).empty()};
}

// 0 SUSERNAME 1 SPWD 2 SMAC 3 SCOMPUTERNAME 4 SDRIVERSERIAL 5 SCLOUDID 6 SUSERID
// → OUT_SIDS ... OUT_MEMO (eleven columns), OUT_HINT, result
QJsonArray NatDataMethods::MappingList(const Args& a)
{
    auto refuse = [](const std::string& hint) { return Refusal(11, hint); };
    const std::string cloudId = a.Text(5);
    const auto account = AccountOf(a.Text(6));
    if (!account || account->relayId != cloudId)
        return refuse(kNotSignedIn);
    if (const std::string why = StateRefusal(*account); !why.empty())
        return refuse(why);
    if (!m_grants.CoversUser(account->id, cloudId, a.Peer())) {
        // Served by the ordinary workers: a credential check here takes a
        // free hashing slot or none.
        const auto outcome = a.Text(0).empty() ? Credentials::Mismatch
                                               : CheckCredentials(account, a.Text(0), a.Text(1), a,
                                                                  PasswordVerifier::Wait::No);
        if (outcome != Credentials::Match)
            return refuse(CredentialsHint(outcome, kNotSignedIn));
    }

    std::vector<std::vector<std::string>> columns(11);
    for (const auto& m : m_db.MappingsOf(account->id)) {
        const std::string row[11] = {std::to_string(m.id),
                                     m.nameSrv,
                                     m.nameCs,
                                     std::to_string(m.remotePort),
                                     m.type,
                                     m.localIpv4,
                                     m.localIpv6,
                                     std::to_string(m.localPort),
                                     m.webAddress,
                                     m.subdomain,
                                     m.memo};
        for (int c = 0; c < 11; ++c)
            columns[c].push_back(row[c]);
    }
    QJsonArray out;
    for (const auto& column : columns)
        out.append(S(DelimitedColumn::Join(column)));
    out.append(S(""));
    out.append(true);
    return out;
}

// 0 SUSERNAME 1 SPWD 2 SMAC 3 SCOMPUTERNAME 4 SDRIVERSERIAL 5 SCLOUDID
// → OUT_CloudName, OUT_CloudIPv4, OUT_CloudIPv6, OUT_ListenPort, OUT_DashBoardPort,
//   OUT_PrivilegeToken, OUT_DESCRIPTION, OUT_MEMO, OUT_HINT, result
QJsonArray NatDataMethods::RelayDetails(const Args& a)
{
    auto refuse = [](const std::string& hint) { return Refusal(8, hint); };
    const std::string cloudId = a.Text(5);
    const auto relay = cloudId.empty() ? std::nullopt : m_db.FindRelay(cloudId);
    if (!relay)
        return refuse(kNoRelay);
    if (!m_grants.CoversRelay(cloudId, a.Peer())) {
        auto outcome = Credentials::Mismatch;
        if (!a.Text(0).empty()) {
            const auto account = m_db.FindAccountByName(a.Text(0));
            if (account && account->relayId == cloudId && StateRefusal(*account).empty())
                outcome = CheckCredentials(account, a.Text(0), a.Text(1), a, PasswordVerifier::Wait::No);
        }
        if (outcome != Credentials::Match)
            return refuse(CredentialsHint(outcome, kNotSignedIn));
    }
    return QJsonArray{S(relay->name),
                      S(relay->ipv4),
                      S(relay->ipv6),
                      S(std::to_string(relay->listenPort)),
                      S(relay->dashboardPort ? std::to_string(relay->dashboardPort) : std::string()),
                      S(relay->token),
                      S(relay->description),
                      S(relay->memo),
                      S(""),
                      true};
}

// 0 SUSERNAME 1 SPWD 2 SMAC 3 SCOMPUTERNAME 4 SDRIVERSERIAL 5 SID 6 SUSERID 7 SNatName_CS
// 8 SCSLocalIPv4 9 SCSLocalIPv6 10 SCSLocalPort 11 SWEBADDRESS → OUT_HINT, result
QJsonArray NatDataMethods::EditMapping(const Args& a)
{
    auto refuse = [](const std::string& hint) { return Refusal(0, hint); };
    const auto account = AccountOf(a.Text(6));
    if (const auto outcome = CheckCredentials(account, a.Text(0), a.Text(1), a);
        outcome != Credentials::Match)
        return refuse(CredentialsHint(outcome, kWrongLogin));
    if (const std::string why = StateRefusal(*account); !why.empty())
        return refuse(why);
    const auto mappingId = ParseId(a.Text(5));
    const auto mapping = mappingId ? m_db.FindMapping(*mappingId) : std::nullopt;
    if (!mapping || mapping->accountId != account->id)
        return refuse(kNoMapping);

    using namespace InputRules;
    const std::string name = Trim(a.Text(7)), ipv4 = Trim(a.Text(8)), ipv6 = Trim(a.Text(9)),
                      portText = Trim(a.Text(10)), web = Trim(a.Text(11));
    if (!IsPlainText(name, 256) || Utf16Length(name) < 4)
        return refuse(kBadName);
    if (ipv4.empty() || !IsPlainText(ipv4, 255))
        return refuse(kBadAddress);
    if (!IsPlainText(ipv6, 255))
        return refuse(kBadIpv6);
    const auto number = ParseClientInteger(portText);
    if (!number)
        return refuse(kBadPortText);
    const auto port = ParsePort(portText);
    if (!port)
        return refuse(kBadPortRange);
    if (!IsPlainText(web, 255))
        return refuse(kBadWebAddress);
    m_db.UpdateMappingLocal(mapping->id, name, ipv4, ipv6, *port, web);
    return QJsonArray{S(kEdited), true};
}

// 0 SUSERID 1 SUSERNAME 2 SPWD_OLD 3 SPWD_NEW 4 SMAC 5 SCOMPUTERNAME 6 SDRIVERSERIAL 7 SWEBIP
// → OUT_HINT, result
QJsonArray NatDataMethods::ChangePassword(const Args& a)
{
    auto refuse = [](const std::string& hint) { return Refusal(0, hint); };
    const auto account = AccountOf(a.Text(0));
    SignInLimiter::Attempt attempt;
    if (const auto outcome =
            CheckCredentials(account, a.Text(1), a.Text(2), a, PasswordVerifier::Wait::ForSlot, &attempt);
        outcome != Credentials::Match)
        return refuse(CredentialsHint(outcome, kWrongLogin));
    if (const std::string why = StateRefusal(*account); !why.empty())
        return refuse(why);
    const std::string fresh = a.Text(3);
    const std::size_t length = InputRules::Utf16Length(fresh);
    if (!InputRules::IsPlainText(fresh, 256) || length < 6 || length > 64)
        return refuse(kBadNewPassword);
    m_db.SetPassword(account->id, m_passwords.MakeRecord(fresh));
    m_limiter.PasswordChanged(attempt);
    return QJsonArray{S(kPasswordChanged), true};
}

} // namespace quillon::backend

/*
 * Fills the fixture's in-memory database and wires the method groups to the dispatcher. Members
 * are built in their declaration order in the header, so the limiter, the events and the
 * dispatcher exist before the method objects that take them. The rows are stored first, then each
 * group registers, and the dispatcher is given the login for the NAT data class last.
 */
#include "BackendFixture.h"

#include "passwords/PasswordHash.h"

#include <QByteArray>

namespace quillon::fuzz {

using namespace quillon::backend;

BackendFixture::BackendFixture()
    : m_db(":memory:"), m_grants(m_db), m_events(EventLimiter::Rates{}),
      m_nat(m_db, m_passwords, m_grants, m_events, m_limiter), m_control(m_db, {0, 0}),
      m_platform(m_db, kUpdateKey)
{
    // The relay id "r1" is what the account below is tied to.
    m_db.AddRelay({"r1", "Relay", "127.0.0.1", "", "relay-token", "", "", 7000, 0});
    // Few hash iterations: a sign-in per input must stay cheap under the
    // sanitizers; the iteration count is stored with the record.
    const std::int64_t account =
        m_db.AddAccount(kAccount, PasswordHash::Make(kAccountPassword, 1000), "r1", "");
    Database::Mapping web;
    web.accountId = account;
    web.nameSrv = "web";
    // A display name with a comma and quotes makes the mapping columns need quoting when joined.
    web.nameCs = "Web, \"main\"";
    web.type = "http";
    web.remotePort = 8080;
    web.localIpv4 = "127.0.0.1";
    web.localPort = 80;
    web.webAddress = "web.example";
    m_db.AddMapping(web);
    // The SSH mapping starts as a copy of the web one, so it keeps the same account and local
    // address; it differs in name, type, ports, an empty display name and no web address.
    Database::Mapping ssh = web;
    ssh.nameSrv = "ssh";
    ssh.nameCs = "";
    ssh.type = "tcp";
    ssh.remotePort = 6000;
    ssh.localPort = 22;
    ssh.webAddress.clear();
    m_db.AddMapping(ssh);
    m_db.SetAdvert({"Advert", "http://127.0.0.1/", std::string("\x89PNG\r\n", 6)});
    m_db.SetSetting(PlatformMethods::kUpdateUrlSetting, "http://127.0.0.1/update/info.json");

    m_nat.RegisterWith(m_dispatcher);
    m_control.RegisterWith(m_dispatcher);
    m_platform.RegisterWith(m_dispatcher);
    m_dispatcher.RequireLogin(NatDataServerClass, kServiceUser, kServicePassword);
}

std::string BackendFixture::Authorization()
{
    // The header value is "Basic " followed by the base64 of "user:password", here built from
    // kServiceUser and kServicePassword.
    const QByteArray login = QByteArray(kServiceUser) + ':' + kServicePassword;
    return "Basic " + login.toBase64().toStdString();
}

} // namespace quillon::fuzz

#include "BackendFixture.h"

#include "PasswordHash.h"

#include <QByteArray>

namespace quillon::fuzz {

BackendFixture::BackendFixture()
    : db_(":memory:"), nat_(db_, passwords_, grants_), control_(db_), platform_(db_, kUpdateKey)
{
    db_.AddRelay({"r1", "Relay", "127.0.0.1", "", "relay-token", "", "", 7000, 0});
    // Few hash iterations: a sign-in per input must stay cheap under the
    // sanitizers; the iteration count is stored with the record.
    const std::int64_t account = db_.AddAccount(kAccount, PasswordHash::Make(kAccountPassword, 1000), "r1", "");
    Database::Mapping web;
    web.accountId = account;
    web.nameSrv = "web";
    web.nameCs = "Web, \"main\"";
    web.type = "http";
    web.remotePort = 8080;
    web.localIpv4 = "127.0.0.1";
    web.localPort = 80;
    web.webAddress = "web.example";
    db_.AddMapping(web);
    Database::Mapping ssh = web;
    ssh.nameSrv = "ssh";
    ssh.nameCs = "";
    ssh.type = "tcp";
    ssh.remotePort = 6000;
    ssh.localPort = 22;
    ssh.webAddress.clear();
    db_.AddMapping(ssh);
    db_.SetAdvert({"Advert", "http://127.0.0.1/", std::string("\x89PNG\r\n", 6)});
    db_.SetSetting(PlatformMethods::kUpdateUrlSetting, "http://127.0.0.1/update/info.json");

    nat_.RegisterWith(dispatcher_);
    control_.RegisterWith(dispatcher_);
    platform_.RegisterWith(dispatcher_);
    dispatcher_.RequireLogin(NatDataMethods::kServerClass, kServiceUser, kServicePassword);
}

std::string BackendFixture::Authorization()
{
    const QByteArray login = QByteArray(kServiceUser) + ':' + kServicePassword;
    return "Basic " + login.toBase64().toStdString();
}

} // namespace quillon::fuzz

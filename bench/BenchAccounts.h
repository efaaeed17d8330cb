// Accounts for the sign-in benchmarks: relay "r1" and count accounts named
// prefix0, prefix1, ... with one password. They share one hash: verifying it
// costs the same for every account, and making thousands of hashes would only
// slow the set-up.
#pragma once

#include "passwords/PasswordHash.h"
#include "storage/Database.h"

#include <httplib.h>

#include <cstdio>
#include <string>

namespace quillon::bench {

inline void AddBenchAccounts(backend::Database& db, const std::string& prefix, int count,
                             const std::string& password)
{
    backend::Database::Relay relay;
    relay.id = "r1";
    relay.name = "relay";
    relay.ipv4 = "127.0.0.1";
    relay.listenPort = 7000;
    relay.token = "token";
    db.AddRelay(relay);
    const backend::PasswordRecord record = backend::PasswordHash::Make(password);
    for (int i = 0; i < count; ++i)
        db.AddAccount(prefix + std::to_string(i), record, "r1", "");
}

// Account prefix+index signs in on 127.0.0.1:port as the client does, on a
// fresh connection; true when the login is accepted.
inline bool SignIn(int port, const std::string& prefix, int index, const std::string& password)
{
    const std::string body = "{\"_parameters\":[\"" + prefix + std::to_string(index) + "\",\"" + password +
                             "\",\"AA-BB-CC-DD-EE-FF\",\"pc\",\"-1\",\"2019.623\",\"203.0.113.5\",0]}";
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const auto res =
        client.Post("/datasnap/rest/TQZ_Tessel_ServerMethods/%22Orvel_Tessel_UserLogin_CLIENT%22/", body,
                    "text/plain;charset=UTF-8");
    if (res && res->status == 200 && res->body.find("true]}") != std::string::npos)
        return true;
    std::fprintf(stderr, "sign-in of %s%d failed: %s\n", prefix.c_str(), index,
                 res ? (std::to_string(res->status) + " " + res->body).c_str()
                     : httplib::to_string(res.error()).c_str());
    return false;
}

} // namespace quillon::bench

// Routes one complete request: GET /ip answers the caller's address as plain
// text, GET /files/... a file of the release folder (when one is served),
// POST anything the remote calls of the dispatcher, every other method 405.
// Every refusal is {"error":"..."} JSON.
#pragma once

#include "HttpExchange.h"
#include "RestDispatcher.h"

#include <string>

namespace quillon::backend {

class RequestRouter
{
public:
    // filesDir empty: nothing is served under /files/.
    RequestRouter(const RestDispatcher& dispatcher, std::string filesDir);

    HttpAnswer Answer(const HttpRequest& request) const;
    // What serving the request will cost, judged from its method and target.
    RestDispatcher::Cost CostOf(const HttpRequest& request) const;

    static HttpAnswer Refusal(int status, const std::string& text);

private:
    HttpAnswer ReleaseFile(const std::string& target) const;

    const RestDispatcher& m_dispatcher;
    std::string m_filesDir;
};

} // namespace quillon::backend

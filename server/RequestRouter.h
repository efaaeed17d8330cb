#pragma once

#include "HttpExchange.h"

#include <string>

class RestDispatcher;

// Routes one complete request: GET /ip answers the caller's address as plain
// text, GET /files/... a file of the release folder (when one is served),
// POST anything the remote calls of the dispatcher, every other method 405.
// Every refusal is {"error":"..."} JSON.
class RequestRouter
{
public:
    // filesDir empty: nothing is served under /files/.
    RequestRouter(const RestDispatcher& dispatcher, std::string filesDir);

    HttpAnswer Answer(const HttpRequest& request) const;

    static HttpAnswer Refusal(int status, const std::string& text);

private:
    HttpAnswer ReleaseFile(const std::string& target) const;

    const RestDispatcher& dispatcher_;
    std::string filesDir_;
};

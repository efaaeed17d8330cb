// The `serve` options that set the server's defences, read into the settings
// of the service and of the HTTP front. Every one has a default that suits a
// server on the internet; the usage text lists them.
#pragma once

#include "http/HttpServer.h"
#include "serve/BackendService.h"

#include <map>
#include <set>
#include <string>

namespace quillon::backend {

namespace ServeLimits {

// Option names (without "--") this reader takes.
const std::set<std::string>& OptionNames();
extern const char* const kUsage;

// Fills service and limits from options; the error text when one is malformed.
std::string Read(const std::map<std::string, std::string>& options, BackendService::Settings& service,
                 HttpServer::Limits& limits);

// The HTTP front's lane for a request: password key derivations on lane 1.
std::size_t LaneOf(const BackendService& service, const HttpRequest& request);

} // namespace ServeLimits

} // namespace quillon::backend

// The proxy the system's own settings name for a connection to a URL, where
// the system keeps such settings in one place (Windows: the current user's
// Internet settings, a proxy script resolved for the URL included). On Linux
// the environment is the system's setting, which the caller reads itself.
#pragma once

#include <string>

namespace quillon::platform {

struct SystemProxySetting
{
    // False when the system names no proxy (direct, or nothing set).
    bool found = false;
    // The system's list: "host:port" entries or "scheme=host:port" entries,
    // separated by ';' or blanks.
    std::string proxyList;
    // Hosts that go direct, in the system's form ("<local>", wildcards).
    std::string bypassList;
};

// May take a few seconds when a proxy script must be fetched: not for the
// GUI thread.
SystemProxySetting SystemProxyFor(const std::string& url);

} // namespace quillon::platform

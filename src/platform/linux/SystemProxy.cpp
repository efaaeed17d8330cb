#include "platform/SystemProxy.h"

namespace quillon::platform {

// The desktop's proxy reaches programs through the environment
// (https_proxy, http_proxy, no_proxy), which the caller reads.
SystemProxySetting SystemProxyFor(const std::string&)
{
    return {};
}

} // namespace quillon::platform

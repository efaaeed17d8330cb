// What the tunnel engine needs from its screen: where to show the tunnel's
// state and its failures; and the options a screen starts it with.
#pragma once

#include "model/TunnelState.h"

namespace quillon {

// How the client is run; fixed for the engine's life.
struct TunnelOptions
{
    bool ipv6 = false; // write IPv6 local addresses into the client's configuration
    bool x64 = false;  // run the 64-bit client build
};

class TunnelView
{
public:
    virtual ~TunnelView() = default;
    // Repeated on every supervision tick; a screen shows changes.
    virtual void ShowState(const TunnelState& state) = 0;
    // A start that did not get through; the window shows a message box.
    virtual void ShowFailure(const TunnelFailure& failure) = 0;
};

} // namespace quillon

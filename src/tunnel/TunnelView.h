// What the tunnel engine needs from its screen: where to show the tunnel's
// state and its failures, and the two options of the title bar.
#pragma once

#include "tunnel/TunnelState.h"

namespace quillon {

class TunnelView
{
public:
    virtual ~TunnelView() = default;
    // Repeated on every supervision tick; a screen shows changes.
    virtual void ShowState(const TunnelState& state) = 0;
    // A start that did not get through; the window shows a message box.
    virtual void ShowFailure(const TunnelFailure& failure) = 0;
    // The window's CB_IPV6 and RB_X64 options.
    virtual bool Ipv6Checked() const = 0;
    virtual bool X64Checked() const = 0;
};

} // namespace quillon

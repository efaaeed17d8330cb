// Whether this machine has a network to reach anything beyond itself: the
// supervision asks on each tick and tries again at once when a network comes
// up, instead of waiting out its back-off.
#pragma once

namespace quillon::platform {

enum class NetworkState {
    Unknown, // the system cannot say
    Down,    // no route beyond this machine
    Up,      // a route beyond this machine (not a promise that the service answers)
};

// Cheap enough for every two seconds: no traffic, no name resolution.
NetworkState CurrentNetworkState();

} // namespace quillon::platform

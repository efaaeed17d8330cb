// Whether a TCP connection to a host can be opened within a time limit.
#pragma once

#include <string>

namespace quillon::platform {

// Resolves host (name or literal address), then tries its addresses in turn
// until one accepts a connection; the connection is closed again at once.
// The connect attempts together take at most timeoutMs (name resolution comes
// on top). Every failure (unresolvable host, refused, timed out) is false.
bool TcpConnectWithin(const std::string& host, int port, int timeoutMs);

} // namespace quillon::platform

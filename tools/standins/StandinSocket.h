// The few system calls the frp client stand-in makes, so that it builds for
// Linux and for Windows alike (the build picks StandinSocketPosix.cpp or
// StandinSocketWin.cpp). Sockets are plain ints on both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// The program's arguments in UTF-8 (Windows: from the UTF-16 command line,
// so that a path with Chinese characters survives).
std::vector<std::string> Arguments(int argc, char** argv);

// Once per process before any other call; false when sockets are unusable.
bool StartSockets();
// A connected TCP socket to host:port (first address that accepts), or -1
// with error set in frpc's words ("dial tcp HOST:PORT: reason").
int ConnectTcp(const std::string& host, const std::string& port, std::string& error);
// Bytes received (0 at the end, -1 on an error); retries interrupted calls.
long ReceiveSome(int fd, char* buffer, std::size_t size);
// Bytes sent (-1 on an error); never raises a signal for a closed peer.
long SendSome(int fd, const char* data, std::size_t size);
void CloseSocket(int fd);

} // namespace standin

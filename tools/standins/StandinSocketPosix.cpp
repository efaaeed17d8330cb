#include "StandinSocket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

std::vector<std::string> Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

bool StartSockets()
{
    return true;
}

// Tries the resolved addresses in order. error keeps the message of the last failed connect, and
// it stays untouched when no socket could be created, even though -1 is returned.
int ConnectTcp(const std::string& host, const std::string& port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = "dial tcp " + host + ":" + port + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        // SOCK_CLOEXEC keeps the socket from passing into child processes.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        error = "dial tcp " + host + ":" + port + ": " + std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(res);
    return fd;
}

long ReceiveSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}

long SendSome(int fd, const char* data, std::size_t size)
{
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with -1 instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}

void CloseSocket(int fd)
{
    ::close(fd);
}

} // namespace standin

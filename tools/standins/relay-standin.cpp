// Stand-in for the frp relay (frps) in tests and the demo: accepts logins of
// frpc-standin, checks the privilege token and answers each proxy. No traffic
// is forwarded.
//
//   relay-standin --listen HOST:PORT --token T [--busy-port P]...
//
// Port 0 picks a free port; the real address is printed as
// "listening on HOST:PORT". A remote port taken by another connected client,
// or named by --busy-port, is answered with "port already used".
#include "StandinProtocol.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP server that takes one login line per connection, checks its token, and then answers each
// "proxy" line with ok or failed. main parses the flags, binds, prints the bound port and starts a
// detached thread running Serve for each accepted socket. All threads share g_taken, the set of
// reserved remote ports, which g_mutex guards; the same mutex also serializes Say's output and
// RunId's generator. g_token and g_busy are filled before the accept loop starts and are read
// afterwards without the lock.
std::string g_token;
std::mutex g_mutex;
// The key holds the remote text as sent, so "tcp:6000" and "udp:6000" can both be held at once.
std::set<std::string> g_taken; // "tcp:6000"; udp has its own port space
std::set<int> g_busy;

// The lock keeps lines from different threads whole, and the flush makes each line visible at once
// when stdout is a pipe.
void Say(const std::string& text)
{
    std::lock_guard lock(g_mutex);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The generator is static and shared by all threads, so gen() runs under the mutex; 16 hex digits
// plus the terminator fill buf.
std::string RunId()
{
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(g_mutex);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// A first line that is not "login ..." closes the socket without a reply. mine lists the keys this
// connection reserved, and they are released however the loop ends.
void Serve(int fd)
{
    std::string pending, line;
    std::vector<std::string> mine;
    if (standin::ReadLine(fd, line, pending) && line.rfind("login ", 0) == 0) {
        if (line.substr(6) != g_token) {
            standin::WriteAll(fd, "login failed token in login doesn't match token from configuration\n");
            Say("refused a login: token in login doesn't match token from configuration");
        } else {
            const std::string id = RunId();
            standin::WriteAll(fd, "login ok " + id + "\n");
            Say("client login, run id [" + id + "]");
            while (standin::ReadLine(fd, line, pending)) {
                std::istringstream words(line);
                std::string verb, name, type, remote;
                words >> verb >> name >> type >> remote;
                // Lines with another verb or no name get no answer.
                if (verb != "proxy" || name.empty())
                    continue;
                std::string reason;
                // http and https proxies, a "-" remote or a missing remote reserve nothing and
                // always get ok. For example, "proxy web http 80" is answered "proxy ok web".
                if (type != "http" && type != "https" && remote != "-" && !remote.empty()) {
                    const std::string key = (type == "udp" ? "udp:" : "tcp:") + remote;
                    std::lock_guard lock(g_mutex);
                    int port = -1;
                    try {
                        // A non-numeric remote leaves port at -1, which is refused as "port not
                        // allowed".
                        port = std::stoi(remote);
                    } catch (...) {
                    }
                    if (port <= 0 || port > 65535)
                        reason = "port not allowed";
                    else if (g_busy.count(port) || g_taken.count(key))
                        reason = "port already used";
                    else {
                        g_taken.insert(key);
                        mine.push_back(key);
                    }
                }
                if (reason.empty()) {
                    standin::WriteAll(fd, "proxy ok " + name + "\n");
                    Say("[" + name + "] new proxy, type " + type + ", remote port " + remote);
                } else {
                    standin::WriteAll(fd, "proxy failed " + name + " " + reason + "\n");
                    Say("[" + name + "] refused: " + reason);
                }
            }
            Say("client [" + id + "] closed");
        }
    }
    {
        std::lock_guard lock(g_mutex);
        for (const std::string& key : mine)
            g_taken.erase(key);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::string listen = "127.0.0.1:0";
    bool haveToken = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--listen" && i + 1 < argc)
            listen = argv[++i];
        else if (a == "--token" && i + 1 < argc) {
            g_token = argv[++i];
            haveToken = true;
        } else if (a == "--busy-port" && i + 1 < argc)
            g_busy.insert(std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: relay-standin --listen HOST:PORT --token T [--busy-port P]...\n");
            return 2;
        }
    }
    std::string host;
    int port = 0;
    if (!haveToken || !standin::SplitHostPort(listen, host, port)) {
        std::fprintf(stderr, "usage: relay-standin --listen HOST:PORT --token T [--busy-port P]...\n");
        return 2;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose, and getsockname below reads back the real port.
    addr.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "relay-standin: not an IPv4 address: %s\n", host.c_str());
        return 2;
    }
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 64) != 0) {
        std::fprintf(stderr, "relay-standin: cannot listen on %s: %s\n", listen.c_str(),
                     std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    Say("listening on " + host + ":" + std::to_string(ntohs(addr.sin_port)));
    for (;;) {
        // Any accept error other than EINTR ends the server with status 1.
        const int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // Each thread owns fd and closes it when Serve returns.
        std::thread(Serve, fd).detach();
    }
}

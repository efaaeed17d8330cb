// Stand-in for the frp client in tests and the demo: reads the client's INI
// configuration, logs in at the relay stand-in with privilege_token, registers
// each proxy section and prints what frpc prints. No traffic is forwarded.
//
//   frpc-standin -c FILE
//
// Exits 1 when the first login fails; after a later drop it logs in again with
// a back-off of 1 s doubling up to 20 s, and runs until it is killed.
#include "StandinProtocol.h"
#include "StandinSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Section
{
    std::string name;
    std::map<std::string, std::string> keys;
};

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ReadIni(const std::string& path, std::vector<Section>& sections)
{
    // Through a path object, so that Windows opens the UTF-8 name as UTF-16.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({Trim(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || sections.empty())
            continue;
        sections.back().keys[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return true;
}

// frpc's log line form: date, time, level, text.
void Say(char level, const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
    std::printf("%s [%c] %s\n", stamp, level, text.c_str());
    std::fflush(stdout);
}

enum class Outcome { LoginFailed, Dropped };

// One session: login, proxies, then wait for the drop.
Outcome Session(const Section& common, const std::vector<Section>& proxies)
{
    const auto get = [&common](const char* key) {
        const auto it = common.keys.find(key);
        return it == common.keys.end() ? std::string() : it->second;
    };
    std::string error;
    const int fd = standin::ConnectTcp(get("server_addr"), get("server_port"), error);
    if (fd < 0) {
        Say('E', "login to server failed: " + error);
        return Outcome::LoginFailed;
    }
    std::string pending, line;
    if (!standin::WriteAll(fd, "login " + get("privilege_token") + "\n") ||
        !standin::ReadLine(fd, line, pending)) {
        Say('E', "login to server failed: connection closed by the server");
        standin::CloseSocket(fd);
        return Outcome::LoginFailed;
    }
    if (line.rfind("login ok ", 0) != 0) {
        const std::string prefix = "login failed ";
        Say('E',
            "login to server failed: " + (line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line));
        standin::CloseSocket(fd);
        return Outcome::LoginFailed;
    }
    Say('I', "login to server success, get run id [" + line.substr(9) + "]");

    for (const Section& p : proxies) {
        const auto type = p.keys.count("type") ? p.keys.at("type") : std::string("tcp");
        auto remote = p.keys.count("remote_port") ? p.keys.at("remote_port") : std::string("-");
        if (remote.empty())
            remote = "-";
        if (!standin::WriteAll(fd, "proxy " + p.name + " " + type + " " + remote + "\n"))
            break;
    }
    // Answers arrive in order; then the connection stays until one side drops.
    while (standin::ReadLine(fd, line, pending)) {
        if (line.rfind("proxy ok ", 0) == 0) {
            Say('I', "[" + line.substr(9) + "] start proxy success");
        } else if (line.rfind("proxy failed ", 0) == 0) {
            const std::string rest = line.substr(13);
            const auto blank = rest.find(' ');
            Say('W', "[" + rest.substr(0, blank) + "] start error: " +
                         (blank == std::string::npos ? std::string() : rest.substr(blank + 1)));
        }
    }
    standin::CloseSocket(fd);
    Say('W', "control writer is closing, reconnecting to server");
    return Outcome::Dropped;
}

} // namespace

int main(int argc, char** argv)
{
    std::string config;
    const std::vector<std::string> args = standin::Arguments(argc, argv);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-c" && i + 1 < args.size())
            config = args[++i];
    }
    if (config.empty()) {
        std::fprintf(stderr, "usage: frpc-standin -c FILE\n");
        return 2;
    }
    if (!standin::StartSockets()) {
        Say('E', "sockets are unavailable");
        return 1;
    }
    std::vector<Section> sections;
    if (!ReadIni(config, sections)) {
        std::printf("open %s: no such file or directory\n", config.c_str());
        std::fflush(stdout);
        return 1;
    }
    const Section* common = nullptr;
    std::vector<Section> proxies;
    for (const Section& s : sections) {
        if (s.name == "common")
            common = &s;
        else
            proxies.push_back(s);
    }
    if (!common) {
        Say('E', "common section not found in " + config);
        return 1;
    }
    const Section commonCopy = *common;

    if (Session(commonCopy, proxies) == Outcome::LoginFailed)
        return 1;
    int delay = 1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(delay));
        if (Session(commonCopy, proxies) == Outcome::Dropped)
            delay = 1;
        else
            delay = std::min(delay * 2, 20);
    }
}

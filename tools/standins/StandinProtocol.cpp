#include "StandinProtocol.h"

#include "StandinSocket.h"

namespace standin {

// A line already in pending is returned without receiving anything. Bytes left after the last LF
// when the peer closes are never returned as a line.
bool ReadLine(int fd, std::string& line, std::string& pending)
{
    for (;;) {
        const auto eol = pending.find('\n');
        if (eol != std::string::npos) {
            line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        char buf[4096];
        const long n = ReceiveSome(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending.append(buf, std::size_t(n));
    }
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const long n = SendSome(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The split is at the last colon, and the port must use up every character after it. "relay:7000"
// gives host "relay" and port 7000, ":7000" gives an empty host, and "relay:" or "relay:70x" is
// rejected.
bool SplitHostPort(const std::string& text, std::string& host, int& port)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    host = text.substr(0, colon);
    try {
        std::size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        return used == text.size() - colon - 1 && port >= 0 && port <= 65535;
    } catch (...) {
        return false;
    }
}

} // namespace standin

// A child for the runner tests and benchmarks, with predictable output:
//   runner_child print N       one write of N bytes ('x' with a LF every 80)
//   runner_child stream N      N bytes in writes of 64 KiB, as fast as possible
//   runner_child lines N       N log lines, one write each, as fast as possible
//   runner_child split         a UTF-8 character split over two writes, then
//                              an invalid byte
//   runner_child colour        a coloured frpc line, cut inside its colour
//                              sequence over two writes
//   runner_child junk N        N pseudo-random bytes (every value, few line
//                              breaks) in writes of 64 KiB
//   runner_child sleep         prints "ready" and sleeps until killed
//   runner_child chatty        a line every 10 ms until killed
//   runner_child exit K        exits with K, printing nothing
//   runner_child fail K        a few log lines (a blank one, a long one, CR LF
//                              endings among them), then exits with K
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void writeAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(1, data, size);
        if (n <= 0)
            std::exit(3);
        data += n;
        size -= std::size_t(n);
    }
}

std::string pattern(std::size_t n)
{
    std::string s(n, 'x');
    for (std::size_t i = 79; i < n; i += 80)
        s[i] = '\n';
    return s;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The bytes as written: no CR before each LF.
    _setmode(1, _O_BINARY);
#endif
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "print" && argc > 2) {
        const std::string s = pattern(std::strtoull(argv[2], nullptr, 10));
        writeAll(s.data(), s.size());
    } else if (mode == "stream" && argc > 2) {
        std::size_t left = std::strtoull(argv[2], nullptr, 10);
        const std::string block = pattern(65536);
        while (left > 0) {
            const std::size_t n = left < block.size() ? left : block.size();
            writeAll(block.data(), n);
            left -= n;
        }
    } else if (mode == "lines" && argc > 2) {
        const unsigned long long count = std::strtoull(argv[2], nullptr, 10);
        char line[128];
        for (unsigned long long i = 0; i < count; ++i) {
            const int n =
                std::snprintf(line, sizeof line,
                              "2019/06/23 12:00:00 [I] [proxy_manager.go:144] [7f3a] proxy line %llu\n", i);
            writeAll(line, std::size_t(n));
        }
    } else if (mode == "split") {
        writeAll("a\xE4\xBD", 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writeAll("\xA0"
                 "b\xFF"
                 "c\n",
                 5);
    } else if (mode == "colour") {
        writeAll("2026/12/13 04:01:49 \x1b[1;3", 25);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const char rest[] =
            "4m[I] [control.go:165] [ee8e0267cdc683d4] [alice_web] start proxy success\x1b[0m\n";
        writeAll(rest, sizeof rest - 1);
    } else if (mode == "junk" && argc > 2) {
        std::size_t left = std::strtoull(argv[2], nullptr, 10);
        std::string block(65536, '\0');
        unsigned state = 12345;
        while (left > 0) {
            for (char& c : block) {
                state = state * 1103515245u + 12345u;
                c = char(state >> 24);
            }
            const std::size_t n = left < block.size() ? left : block.size();
            writeAll(block.data(), n);
            left -= n;
        }
    } else if (mode == "sleep") {
        writeAll("ready\n", 6);
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (mode == "chatty") {
        for (;;) {
            writeAll("line\n", 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else if (mode == "exit" && argc > 2) {
        return std::atoi(argv[2]);
    } else if (mode == "fail" && argc > 2) {
        const std::string out =
            "first\nsecond\nthird\n\n" + std::string(250, 'y') + "\r\n  last words  \r\n\n";
        writeAll(out.data(), out.size());
        return std::atoi(argv[2]);
    } else {
        return 2;
    }
    return 0;
}

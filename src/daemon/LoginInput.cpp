#include "daemon/LoginInput.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace quillon {

namespace {

#ifdef _WIN32
// Switches the console's echo off for as long as it lives.
class EchoOff
{
public:
    explicit EchoOff(int fd) : m_console(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))
    {
        if (!::GetConsoleMode(m_console, &m_saved))
            return;
        m_active = ::SetConsoleMode(m_console, m_saved & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        ::SetConsoleMode(m_console, m_saved);
        // The console does not end the hidden line itself.
        std::fputc('\n', stderr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE m_console;
    DWORD m_saved = 0;
    bool m_active = false;
};

bool IsTerminalFd(int fd)
{
    return ::_isatty(fd) != 0;
}

int ReadByte(int fd, char* c)
{
    return ::_read(fd, c, 1);
}
#else
// Switches the terminal's echo off for as long as it lives.
class EchoOff
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (::tcgetattr(fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

bool IsTerminalFd(int fd)
{
    return ::isatty(fd) == 1;
}

ssize_t ReadByte(int fd, char* c)
{
    return ::read(fd, c, 1);
}
#endif

} // namespace

LoginInput::LoginInput(int fd) : m_fd(fd), m_terminal(IsTerminalFd(fd)) {}

std::optional<QString> LoginInput::ReadLine(const QString& prompt, bool hidden)
{
    m_failure = Failure::None;
    if (m_terminal) {
        const QByteArray p = prompt.toUtf8();
        std::fwrite(p.constData(), 1, size_t(p.size()), stderr);
        std::fflush(stderr);
    }
    std::optional<EchoOff> echoOff;
    if (m_terminal && hidden)
        echoOff.emplace(m_fd);
    // Byte by byte, so that nothing after the line is taken from the input:
    // the account and the password may come one after the other on a pipe.
    QByteArray bytes;
    for (;;) {
        char c = 0;
        const auto n = ReadByte(m_fd, &c);
        if (n == 1) {
            if (c == '\n')
                break;
            // Room for a CR before the line end.
            if (bytes.size() > MaxLineBytes) {
                m_failure = Failure::TooLong;
                return std::nullopt;
            }
            bytes.append(c);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            m_failure = Failure::Interrupted;
            return std::nullopt;
        }
        // End of input (or a closed descriptor): a last line without a line
        // end still counts.
        if (bytes.isEmpty()) {
            m_failure = Failure::Closed;
            return std::nullopt;
        }
        break;
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (bytes.size() > MaxLineBytes) {
        m_failure = Failure::TooLong;
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

} // namespace quillon

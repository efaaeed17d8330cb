#include "platform/HeldFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillon::platform {

HeldFile::~HeldFile()
{
    Close();
}

bool HeldFile::Open(const std::string& path, std::string* error, int* code)
{
    Close();
    // Close-on-exec: the started program is not handed the descriptor, yet
    // its path in /proc/self/fd is resolved before the exec closes it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        if (code)
            *code = errno;
        return false;
    }
    m_path = path;
    m_native = fd;
    return true;
}

long HeldFile::Read(char* buffer, std::size_t size)
{
    if (!IsOpen())
        return -1;
    for (;;) {
        const ssize_t n = ::read(int(m_native), buffer, size);
        if (n >= 0)
            return long(n);
        if (errno != EINTR)
            return -1;
    }
}

std::string HeldFile::StartPath() const
{
    return IsOpen() ? "/proc/self/fd/" + std::to_string(m_native) : m_path;
}

void HeldFile::Close()
{
    if (IsOpen())
        ::close(int(m_native));
    m_native = Closed;
}

} // namespace quillon::platform

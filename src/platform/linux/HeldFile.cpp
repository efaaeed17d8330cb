/*
 * Keeps a program file open by descriptor, so that the program later started can be checked
 * against the file opened here. IsProgramOf compares the held descriptor's device and inode with
 * those of /proc/<pid>/exe, which do not change when the path is renamed. Open first closes any
 * file held before, and the destructor closes the current one.
 */
#include "platform/HeldFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

HeldFile::~HeldFile()
{
    Close();
}

bool HeldFile::Open(const std::string& path, std::string* error, int* code)
{
    Close();
    // Close-on-exec: the started program is not handed the descriptor.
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
        // Retries when a signal interrupts the read; 0 means the end of the file.
        const ssize_t n = ::read(int(m_native), buffer, size);
        if (n >= 0)
            return long(n);
        if (errno != EINTR)
            return -1;
    }
}

bool HeldFile::IsProgramOf(std::int64_t pid) const
{
    struct stat held
    {
    };
    struct stat running
    {
    };
    if (!IsOpen() || ::fstat(int(m_native), &held) != 0 ||
        ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) != 0)
        return false;
    return held.st_dev == running.st_dev && held.st_ino == running.st_ino;
}

void HeldFile::Close()
{
    if (IsOpen())
        ::close(int(m_native));
    // Reset even when nothing was open, so Close can safely be called twice.
    m_native = Closed;
}

} // namespace quillon::platform

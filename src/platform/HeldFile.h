// A program file held open from its check to its start, so that the bytes
// checked are the bytes that run: an antivirus (or anybody) that deletes,
// empties or replaces the file in between cannot slip other bytes in. On
// Windows the file is opened with a share mode that lets others read it only
// (no writing, renaming or deleting while it is held). On Linux the started
// process's program (/proc/PID/exe) must be this very file, or the process
// is ended at once and the start fails. (Starting from the descriptor itself
// would close the gap entirely, but the process would then be named after
// the descriptor's number in every process list.) Plain C++ like the rest of
// the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::platform {

class HeldFile
{
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens path for reading, held as above. False when it cannot be opened,
    // with the system's words in *error and its code (errno, or the Windows
    // error) in *code.
    bool Open(const std::string& path, std::string* error = nullptr, int* code = nullptr);
    bool IsOpen() const { return m_native != Closed; }
    // Reads on from where the last read ended: the number of bytes, 0 at the
    // end, -1 on an error.
    long Read(char* buffer, std::size_t size);
    // Whether the running process pid runs exactly this file (Linux: the
    // same file system and file number; Windows: true, the share mode kept
    // the file as it was).
    bool IsProgramOf(std::int64_t pid) const;
    void Close();

private:
    static constexpr std::intptr_t Closed = -1;
    std::string m_path;
    std::intptr_t m_native = Closed;
};

} // namespace quillon::platform

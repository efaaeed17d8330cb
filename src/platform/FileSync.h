// Making written data durable before a file is trusted (the upgrade writes
// the new program and only then replaces the old one).
#pragma once

#include <string>

namespace quillon::platform {

// Waits until the data of the open file descriptor fd has reached the disk;
// false when the system reports a failure.
bool SyncFile(int fd);

// Makes the folder's entries (new and renamed files) durable, as far as the
// system needs this done apart from the files; failures are ignored.
void SyncFolder(const std::string& folder);

// Moves the file from onto to in the same folder or volume, replacing a file
// that is there, and returns only once the move is on the disk. Windows
// renames a running program or a loaded DLL but never overwrites one, so the
// upgrade moves such a file aside first with this call and then moves the new
// one in with it. False (and errorText set to the system's reason) when
// nothing was moved.
bool MoveReplacing(const std::string& from, const std::string& to, std::string* errorText = nullptr);

} // namespace quillon::platform

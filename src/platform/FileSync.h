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

} // namespace quillon::platform

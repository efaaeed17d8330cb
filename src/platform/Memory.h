// Giving memory the program no longer uses back to the system.
#pragma once

namespace quillon::platform {

// Hands the free memory the allocator still holds back to the system. Called
// after large short-lived buffers (the unwrapped client package, the client's
// bytes) were freed, so that a program running for months does not keep them
// resident between tunnel starts.
void ReturnFreedMemory();

} // namespace quillon::platform

#include "platform/Memory.h"

namespace quillon::platform {

void ReturnFreedMemory()
{
    // The process heap allocates blocks above its virtual-memory threshold
    // (under 1 MiB) with VirtualAlloc and releases them when they are freed,
    // and the package's buffers are all far larger: nothing stays behind.
}

} // namespace quillon::platform

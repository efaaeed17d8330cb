#include "platform/Memory.h"

#include <malloc.h>

namespace quillon::platform {

void ReturnFreedMemory()
{
    // glibc serves large blocks from their own mappings and unmaps them when
    // freed, but each such free raises its threshold to that block's size (up
    // to 32 MiB): the buffers of the next start then come from the heap, which
    // keeps them after free while less than twice that threshold is free at
    // its top. malloc_trim gives back the top and every whole free page inside.
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace quillon::platform

#include "LargeBlocks.h"

#include <malloc.h>

namespace Platform {

void mapLargeBlocksOnTheirOwn()
{
    // A threshold set once is never moved by glibc again.
    mallopt(M_MMAP_THRESHOLD, int(kLargeBlockSize));
}

}  // namespace Platform

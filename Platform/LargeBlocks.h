#pragma once

#include <cstddef>

namespace Platform {

// Blocks from this size up (a decoded picture, a large answer) are mapped on
// their own, whatever thread asks, and go back to the system when freed.
// Without a fixed threshold glibc raises it to the largest block freed so
// far, so that later pictures come from the arena of whichever worker thread
// decoded them, and each arena keeps its freed top (malloc_trim leaves the
// tops of thread arenas alone): a long run grows by a picture at a time.
inline constexpr std::size_t kLargeBlockSize = 1024 * 1024;

// Called once at the start, before any other thread runs.
void mapLargeBlocksOnTheirOwn();

}  // namespace Platform

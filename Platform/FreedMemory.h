#pragma once

namespace Platform {

// After large work: the memory freed since goes back to the system, a second
// later, on Qt's global pool (the caller's thread runs an event loop). glibc keeps freed heap for later allocations (hundreds of MB
// after a first sync of a long favourites list) unless asked to trim it.
void releaseFreedMemory();

}  // namespace Platform

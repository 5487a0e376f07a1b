#pragma once

#include <cstddef>

namespace Platform {

// Records written while no sink is registered yet (the program reads its
// settings, and may set a damaged suite aside, before its log is set up) are
// kept, up to this many, until the log's set-up calls releaseEarlyLogRecords().
inline constexpr std::size_t kEarlyLogRecordLimit = 500;

// Writes the kept records, in order, to the sinks registered by now (none:
// they are dropped); from then on records go only where sinks are.
void releaseEarlyLogRecords();

}  // namespace Platform

#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace Platform {

// Every request ends by a deadline of its own, however steadily its answer
// trickles in; the idle time-out alone restarts at every byte.

// An API or identity request, over all its hops (and retries). Leaves a pull
// of tens of MiB from a nearby server plenty of room.
inline constexpr std::chrono::milliseconds kRequestDeadline{std::chrono::minutes(2)};

// A picture download: a base, plus time for each MiB that has arrived, so a
// large picture over a slow but steady link still comes (at least 128 KiB/s
// after the base) while a server that trickles is cut off after the base.
inline constexpr std::chrono::milliseconds kPictureDeadlineBase{std::chrono::minutes(1)};
inline constexpr std::chrono::milliseconds kPictureTimePerMiB{std::chrono::seconds(8)};

// A whole list in one answer (the favourites pull, up to some 123 MiB): the
// request deadline, plus time for each MiB that has arrived, so that the
// largest list still comes over a slow but steady link (at least 51.2 KiB/s)
// while a server that trickles slower is cut off.
inline constexpr std::chrono::milliseconds kWholeListTimePerMiB{std::chrono::seconds(20)};

struct PictureDeadline {
    std::chrono::milliseconds base;
    std::chrono::milliseconds perMiB;
};

// The deadlines in force: the constants above, unless a test shortened them.
std::chrono::milliseconds requestDeadline();
PictureDeadline pictureDeadline();
std::chrono::milliseconds wholeListTimePerMiB();

// For tests only: shorter deadlines for the whole process (none: the constants).
void setRequestDeadlineForTesting(std::optional<std::chrono::milliseconds> deadline);
void setPictureDeadlineForTesting(std::optional<PictureDeadline> deadline);
void setWholeListTimePerMiBForTesting(std::optional<std::chrono::milliseconds> perMiB);

}  // namespace Platform

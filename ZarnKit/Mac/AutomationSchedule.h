#pragma once

#include "WallpaperRotationInterval.h"

#include "Platform/Timestamp.h"

namespace ZarnKit {

// When the next automatic change is due, in absolute time: seconds added to
// the instant, no calendar arithmetic and no rounding.
struct AutomationSchedule {
    AutomationSchedule() = delete;

    // One interval after a success.
    static Platform::Timestamp nextSuccessDate(Platform::Timestamp now, WallpaperRotationInterval interval);
    // 300 s after the first failure, doubled per further failure up to six
    // doublings (19200 s), never more than one interval.
    static Platform::Timestamp nextFailureDate(Platform::Timestamp now, WallpaperRotationInterval interval,
                                               qint64 consecutiveFailures);
};

}  // namespace ZarnKit

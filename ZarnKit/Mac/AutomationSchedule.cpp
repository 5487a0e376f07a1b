/*
 * Works out the next due instant from the arguments alone; no state is kept, so the caller must
 * count the failures.
 */
#include "AutomationSchedule.h"

#include <algorithm>

namespace ZarnKit {

Platform::Timestamp AutomationSchedule::nextSuccessDate(Platform::Timestamp now, WallpaperRotationInterval interval)
{
    return now.addingSeconds(duration(interval));
}

Platform::Timestamp AutomationSchedule::nextFailureDate(Platform::Timestamp now, WallpaperRotationInterval interval,
                                                        qint64 consecutiveFailures)
{
    // Written without `consecutiveFailures - 1`, which a stored minimum would overflow.
    const qint64 doublings = consecutiveFailures <= 1 ? 0 : std::min<qint64>(consecutiveFailures - 1, 6);
    // Three failures give two doublings, so 1200 s, or the interval's duration if that is shorter.
    const double delay = std::min(300.0 * double(qint64(1) << doublings), duration(interval));
    return now.addingSeconds(delay);
}

}  // namespace ZarnKit

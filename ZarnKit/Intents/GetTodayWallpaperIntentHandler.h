#pragma once

#include "IntentFile.h"

#include <QCoroTask>

namespace ZarnKit {

// The shortcut action "today's wallpaper". No state: one per call is fine.
class GetTodayWallpaperIntentHandler {
public:
    // Throws IntentsError: couldNotFetchWallpaper when today's record cannot
    // be fetched, missingWallpaper or downloadFailed from the image step.
    QCoro::Task<IntentFile> perform();
};

}  // namespace ZarnKit

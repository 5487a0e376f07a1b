#pragma once

#include "GetWallpaperIntentId.h"
#include "GetWallpaperIntentOptions.h"
#include "IntentFile.h"

#include <QCoroTask>

namespace ZarnKit {

// The shortcut action "get wallpaper": today's, a random one, a favourite or
// one wallpaper by its id. No state: one per call is fine.
class GetWallpaperIntentHandler {
public:
    // Today, random and favourites are the other two actions' answers and
    // errors. An id: IntentsError::missingWallpaper when its record cannot be
    // fetched, or the image step's IntentsError. The options are accepted and
    // not applied: the file is the image as downloaded.
    QCoro::Task<IntentFile> perform(GetWallpaperIntentId id, GetWallpaperIntentOptions options);
};

}  // namespace ZarnKit

#pragma once

#include "IntentFile.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ZarnKit {

// The shortcut action "random wallpaper": of the whole catalogue, of one tag
// (an empty name counts as a tag) or among the user's favourites (the tag
// then does not matter). No state: one per call is fine.
class GetRandomWallpaperIntentHandler {
public:
    // Throws the fetch's error unchanged, IntentsError::missingWallpaper when
    // there is no favourite to pick, or the image step's IntentsError.
    QCoro::Task<IntentFile> perform(bool fromFavorites, std::optional<QString> tagName);
};

}  // namespace ZarnKit

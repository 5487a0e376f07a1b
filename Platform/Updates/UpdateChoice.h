#pragma once

#include "Platform/Updates/UpdateFeed.h"

#include <optional>

namespace Platform {

enum class UpdateCheckKind {
    userInitiated,  // the user asked: a skipped version is offered again
    scheduled,      // a background check: a skipped version stays quiet
};

// The update to offer: the newest item above the running version, never an
// older or equal one. A scheduled check offers nothing up to the version the
// user skipped, so a skipped 1.2 silences 1.1 too until 1.3 comes. Of equal
// versions the first in the feed wins.
std::optional<UpdateItem> chooseUpdate(const QList<UpdateItem>& items, const UpdateVersion& runningVersion,
                                       const std::optional<UpdateVersion>& skippedVersion, UpdateCheckKind kind);

}  // namespace Platform

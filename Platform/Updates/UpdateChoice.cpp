/*
 * Picks the highest version above a floor in one pass over the items and returns a copy.
 */
#include "UpdateChoice.h"

namespace Platform {

std::optional<UpdateItem> chooseUpdate(const QList<UpdateItem>& items, const UpdateVersion& runningVersion,
                                       const std::optional<UpdateVersion>& skippedVersion, UpdateCheckKind kind)
{
    // A skip at or below the running version is ignored: running 1.3 with 1.2 skipped, the floor
    // stays 1.3.
    const bool honoursSkip = kind == UpdateCheckKind::scheduled && skippedVersion && *skippedVersion > runningVersion;
    const UpdateVersion& floor = honoursSkip ? *skippedVersion : runningVersion;
    const UpdateItem* chosen = nullptr;
    for (const UpdateItem& item : items)
        if (item.version > floor && (!chosen || item.version > chosen->version)) chosen = &item;
    if (!chosen) return std::nullopt;
    return *chosen;
}

}  // namespace Platform

/*
 * Makes an action that applies a random wallpaper; it captures the model by reference, so the
 * model must outlive it.
 */
#include "RandomWallpaperAction.h"

#include "Zarn/Menu/MacMenuBarModel.h"

namespace Zarn {

std::function<void()> randomWallpaperAction(MacMenuBarModel& model)
{
    return [&model] {
        model.applyWallpaper(ZarnKit::WallpaperSource::random, ZarnKit::ZarnAnalytics::MacApplyOrigin::app);
    };
}

}  // namespace Zarn

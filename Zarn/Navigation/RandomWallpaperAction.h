#pragma once

#include <functional>

namespace Zarn {

class MacMenuBarModel;

// The settings window's random-wallpaper action for its screens: each call
// starts a random wallpaper on `model` and returns at once; the model drops
// a call that comes while it applies, and reports the outcome itself.
std::function<void()> randomWallpaperAction(MacMenuBarModel& model);

}  // namespace Zarn

#pragma once

#include "Platform/DesktopBackend.h"

#include <memory>

namespace Platform {

// XFCE: xfconfd's `xfce4-desktop` channel over the session bus, every
// workspace of the screen's monitor (found by its connector).
std::unique_ptr<DesktopBackend> makeXfceBackend();

// KDE Plasma: the shell's `setWallpaper`/`wallpaper` methods over the session
// bus, by Plasma's screen number.
std::unique_ptr<DesktopBackend> makeKdeBackend();

}  // namespace Platform

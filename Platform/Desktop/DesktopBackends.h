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

// The root window of any X11 session: one pixmap over all monitors, named by
// _XROOTPMAP_ID and ESETROOT_PMAP_ID. Talks to the X server of DISPLAY.
std::unique_ptr<DesktopBackend> makeX11RootWindowBackend();

}  // namespace Platform

#pragma once

#include "Platform/DesktopBackend.h"

#include <QProcessEnvironment>

#include <memory>

namespace Platform {

// The kinds of desktop that have a backend, in the order in which the session
// is matched against them.
enum class DesktopKind { none, gnome, cinnamon, mate, kde, xfce, sway, x11RootWindow };

// The desktop of the session `environment` describes: the first kind, in the
// order above, that XDG_CURRENT_DESKTOP names (a colon-separated list, any
// case); else sway when SWAYSOCK is set; else the X11 root window when the
// session has an X display and is not a Wayland session.
DesktopKind desktopKindFor(const QProcessEnvironment& environment);

// GNOME and its family, Cinnamon, MATE: their GSettings schemas through
// GIO, in this process, so on the process's own session bus and dconf
// database.
std::unique_ptr<DesktopBackend> makeGnomeBackend();
std::unique_ptr<DesktopBackend> makeCinnamonBackend();
std::unique_ptr<DesktopBackend> makeMateBackend();

// sway: `swaymsg` run in `environment`, the session's.
std::unique_ptr<DesktopBackend> makeSwayBackend(const QProcessEnvironment& environment);

// XFCE: xfconfd's `xfce4-desktop` channel over the process's session bus,
// every workspace of the screen's monitor (found by its connector).
std::unique_ptr<DesktopBackend> makeXfceBackend();

// KDE Plasma: over the process's session bus, by Plasma's screen number;
// the shell's desktop scripting (`evaluateScript`, Plasma 5 and 6), or
// Plasma 6's `setWallpaper`/`wallpaper` methods where the shell refuses
// scripts.
std::unique_ptr<DesktopBackend> makeKdeBackend();

// The root window of any X11 session: one pixmap over all monitors, named by
// _XROOTPMAP_ID and ESETROOT_PMAP_ID. Talks to the X server that DISPLAY of
// `environment` names (the process's own DISPLAY when it names none).
std::unique_ptr<DesktopBackend> makeX11RootWindowBackend(const QProcessEnvironment& environment);
// The same for the process's DISPLAY.
std::unique_ptr<DesktopBackend> makeX11RootWindowBackend();

}  // namespace Platform

#pragma once

#include "Platform/DesktopBackend.h"

#include <memory>

namespace Platform {

// The root window of any X11 session: one pixmap over all monitors, named by
// _XROOTPMAP_ID and ESETROOT_PMAP_ID. Talks to the X server of DISPLAY.
std::unique_ptr<DesktopBackend> makeX11RootWindowBackend();

}  // namespace Platform

#include "DisplayPowerLevel.h"

#include <QGuiApplication>

// Xlib after Qt: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace Platform {

bool mainDisplayIsOn()
{
    if (!qGuiApp) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;

    int eventBase = 0;
    int errorBase = 0;
    if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) return true;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(display, &level, &enabled)) return true;
    return !enabled || level == DPMSModeOn;
}

}  // namespace Platform

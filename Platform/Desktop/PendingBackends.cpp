// Stand-ins for the backends that are being added (KDE Plasma, XFCE); each
// lands with its own file, which replaces its stand-in here.
#include "DesktopBackends.h"

namespace Platform {

std::unique_ptr<DesktopBackend> makeKdeBackend(const QProcessEnvironment&)
{
    return nullptr;  // the KDE Plasma backend is being added
}

std::unique_ptr<DesktopBackend> makeXfceBackend(const QProcessEnvironment&)
{
    return nullptr;  // the XFCE backend is being added
}

}  // namespace Platform

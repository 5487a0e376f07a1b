/*
 * Picks the desktop backend for a session from its environment variables alone. The desktop's
 * declared names are tried first, then sway's socket, then an X display outside Wayland. The kind
 * found decides which factory runs, and a session that matches nothing gets no backend.
 */
#include "DesktopBackends.h"

#include <QStringList>

#include <array>
#include <utility>

namespace Platform {

namespace {

// What XDG_CURRENT_DESKTOP calls each desktop, lower-cased.
const std::array<std::pair<DesktopKind, QStringList>, 6>& desktopNames()
{
    static const std::array<std::pair<DesktopKind, QStringList>, 6> names{{
        {DesktopKind::gnome, {"gnome", "ubuntu", "unity", "pantheon", "budgie"}},
        {DesktopKind::cinnamon, {"x-cinnamon", "cinnamon"}},
        {DesktopKind::mate, {"mate"}},
        {DesktopKind::kde, {"kde"}},
        {DesktopKind::xfce, {"xfce"}},
        {DesktopKind::sway, {"sway"}},
    }};
    return names;
}

}  // namespace

DesktopKind desktopKindFor(const QProcessEnvironment& environment)
{
    QStringList named;
    const QStringList entries = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    // "ubuntu:GNOME" becomes "ubuntu" and "gnome". An unset variable leaves one empty entry, which
    // matches no name below.
    for (const QString& entry : entries) named.append(entry.trimmed().toLower());

    // The table's order decides, not the session's: "KDE:GNOME" gives gnome. Whole entries are
    // compared, so "gnome-classic" alone matches nothing.
    for (const auto& [kind, names] : desktopNames()) {
        for (const QString& name : names)
            if (named.contains(name)) return kind;
    }
    // sway does not always name itself; its socket says it runs.
    if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty()) return DesktopKind::sway;

    // `startx` from a console leaves XDG_SESSION_TYPE at "tty": only a Wayland
    // session rules out the root window (Xwayland's is no desktop).
    const QString sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    const bool hasDisplay = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    // A declared "x11" wins over a WAYLAND_DISPLAY that is set; with "tty" or no type, that
    // variable alone makes the session count as Wayland.
    const bool wayland = sessionType == QLatin1String("wayland") ||
                         (sessionType != QLatin1String("x11") &&
                          !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty());
    if (hasDisplay && !wayland) return DesktopKind::x11RootWindow;
    return DesktopKind::none;
}

std::unique_ptr<DesktopBackend> makeDesktopBackend(const QProcessEnvironment& environment)
{
    switch (desktopKindFor(environment)) {
    case DesktopKind::gnome: return makeGnomeBackend();
    case DesktopKind::cinnamon: return makeCinnamonBackend();
    case DesktopKind::mate: return makeMateBackend();
    case DesktopKind::kde: return makeKdeBackend();
    case DesktopKind::xfce: return makeXfceBackend();
    case DesktopKind::sway: return makeSwayBackend(environment);
    case DesktopKind::x11RootWindow: return makeX11RootWindowBackend(environment);
    case DesktopKind::none: break;
    }
    // Callers must check for null: no known desktop was found.
    return nullptr;
}

}  // namespace Platform

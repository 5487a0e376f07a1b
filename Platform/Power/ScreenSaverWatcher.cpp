/*
 * Listens to two screen saver services on the session bus and reports their activity as screen
 * sleep and wake. start() subscribes one slot to both names, and that slot compares each report
 * with the last state kept in active_, so only changes are passed on.
 */
#include "ScreenSaverWatcher.h"

#include "WatchedServices.h"

namespace Platform {

namespace {

struct ScreenSaverService {
    QString name;
    QString path;
};

const ScreenSaverService kServices[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
};

}  // namespace

ScreenSaverWatcher::ScreenSaverWatcher(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus))
{
}

void ScreenSaverWatcher::start()
{
    if (started_) return;
    started_ = true;

    WatchedServices screenSavers{QStringLiteral("ScreenSaverWatcher"), QStringLiteral("session"),
                                 QStringLiteral("screen saver (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver)"),
                                 {}, QStringLiteral("screen sleep and wake")};
    // The names come from the same table as the subscriptions below, so the check and the
    // subscriptions cannot drift apart.
    for (const ScreenSaverService& service : kServices) screenSavers.names.append(service.name);
    if (!noteMissingServices(bus_, screenSavers, this)) return;
    for (const ScreenSaverService& service : kServices) {
        // Bound to the name, so that a screen saver started later is heard
        // as well. The interface is named like the service.
        bus_.connect(service.name, service.path, service.name, QStringLiteral("ActiveChanged"), this,
                     SLOT(activeChanged(bool)));
    }
}

void ScreenSaverWatcher::activeChanged(bool active)
{
    // active_ starts empty, which equals neither true nor false, so the first report is always
    // emitted. With true, true, false from two services, screensDidSleep comes once and then
    // screensDidWake once.
    if (active_ == active) return;
    active_ = active;
    if (active) {
        emit screensDidSleep();
    } else {
        emit screensDidWake();
    }
}

}  // namespace Platform

#include "moc_ScreenSaverWatcher.cpp"

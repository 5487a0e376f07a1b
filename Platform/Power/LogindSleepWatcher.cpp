/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake. start() subscribes once, if
 * the bus is connected; D-Bus then calls the private slot, which picks the signal to emit from its
 * one argument.
 */
#include "LogindSleepWatcher.h"

#include "WatchedServices.h"

namespace Platform {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");

}  // namespace

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus))
{
}

void LogindSleepWatcher::start()
{
    if (started_) return;
    started_ = true;

    const WatchedServices logind{QStringLiteral("LogindSleepWatcher"), QStringLiteral("system"),
                                 QStringLiteral("logind (org.freedesktop.login1)"), {kLogind},
                                 QStringLiteral("machine sleep and wake")};
    // False means only that the bus is not connected; a missing logind still gives true, and the
    // subscription below then waits for it.
    if (!noteMissingServices(bus_, logind, this)) return;
    // Bound to the name, so that a logind started later is heard as well.
    bus_.connect(kLogind, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                 QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void LogindSleepWatcher::prepareForSleep(bool goingToSleep)
{
    if (goingToSleep) {
        emit willSleep();
    } else {
        emit didWake();
    }
}

}  // namespace Platform

#include "moc_LogindSleepWatcher.cpp"

#include "DesktopPowerEvents.h"

#include "DisplayPowerLevel.h"

namespace Platform {

DesktopPowerEvents::DesktopPowerEvents(QDBusConnection systemBus, QDBusConnection sessionBus, AwakeProbe isAwake,
                                       QObject* parent)
    : PowerEventSource(parent),
      logind_(std::move(systemBus)),
      screenSaver_(std::move(sessionBus)),
      isAwake_(isAwake ? std::move(isAwake) : AwakeProbe(&mainDisplayIsOn))
{
    connect(&logind_, &LogindSleepWatcher::willSleep, this, &PowerEventSource::machineWillSleep);
    connect(&logind_, &LogindSleepWatcher::didWake, this, &PowerEventSource::machineDidWake);
    connect(&screenSaver_, &ScreenSaverWatcher::screensDidSleep, this, &PowerEventSource::screensDidSleep);
    connect(&screenSaver_, &ScreenSaverWatcher::screensDidWake, this, &PowerEventSource::screensDidWake);
}

void DesktopPowerEvents::start()
{
    logind_.start();
    screenSaver_.start();
}

bool DesktopPowerEvents::isScreenAwake() const { return isAwake_(); }

std::shared_ptr<PowerEventSource> makePowerEventSource()
{
    return std::make_shared<DesktopPowerEvents>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

}  // namespace Platform

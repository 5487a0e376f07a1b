#pragma once

#include "LogindSleepWatcher.h"
#include "PowerEventSource.h"
#include "ScreenSaverWatcher.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

namespace Platform {

// The Linux desktop's sleep and wake: the machine's from logind on the system
// bus, the screens' from the screen saver on the session bus, and whether the
// main display is awake from a probe (the X server's DPMS level by default).
class DesktopPowerEvents final : public PowerEventSource {
    Q_OBJECT
public:
    using AwakeProbe = std::function<bool()>;

    DesktopPowerEvents(QDBusConnection systemBus, QDBusConnection sessionBus, AwakeProbe isAwake = {},
                       QObject* parent = nullptr);

    void start() override;
    bool isScreenAwake() const override;

private:
    LogindSleepWatcher logind_;
    ScreenSaverWatcher screenSaver_;
    AwakeProbe isAwake_;
};

// The desktop's events with the DPMS probe, on the buses that the factories
// give (the process's own by default). The buses are reached once the event
// loop runs after start(): connecting to the system bus takes a round trip
// that the program's start need not wait for.
using BusConnectionFactory = std::function<QDBusConnection()>;
std::shared_ptr<PowerEventSource> makePowerEventSource(BusConnectionFactory systemBus = &QDBusConnection::systemBus,
                                                       BusConnectionFactory sessionBus = &QDBusConnection::sessionBus);

}  // namespace Platform

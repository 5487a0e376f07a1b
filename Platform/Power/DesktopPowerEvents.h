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

// On the process's system and session buses, with the DPMS probe.
std::shared_ptr<PowerEventSource> makePowerEventSource();

}  // namespace Platform

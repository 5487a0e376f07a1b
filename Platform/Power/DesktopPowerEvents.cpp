/*
 * Merges machine sleep from the system bus and screen sleep from the session bus into one
 * PowerEventSource by forwarding signals to signals. The factory at the end returns a light
 * wrapper that keeps only the bus factories; its start() queues one event-loop pass, in which the
 * real source is built as its child, has its four signals relayed and is then started. The awake
 * question bypasses the buses and goes to a probe.
 */
#include "DesktopPowerEvents.h"

#include "DisplayPowerLevel.h"

#include <QTimer>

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

namespace {

// Connects to its buses in the first event-loop pass after start(). Whether
// the display is awake is the X server's answer, which needs no bus.
class LateConnectedPowerEvents final : public PowerEventSource {
public:
    LateConnectedPowerEvents(BusConnectionFactory systemBus, BusConnectionFactory sessionBus)
        : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus))
    {
    }

    void start() override
    {
        if (started_) return;
        // Set before the queued pass runs, so a second start() in between cannot queue a second
        // source and double the signals.
        started_ = true;
        // With this as the context object, the pass is dropped if the wrapper is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // The empty probe makes the constructor fall back to mainDisplayIsOn, so both objects
            // give the same answer.
            auto* events = new DesktopPowerEvents(systemBus_(), sessionBus_(), {}, this);
            for (auto signal : {&PowerEventSource::machineWillSleep, &PowerEventSource::machineDidWake,
                                &PowerEventSource::screensDidSleep, &PowerEventSource::screensDidWake})
                connect(events, signal, this, signal);
            events->start();
        });
    }
    bool isScreenAwake() const override { return mainDisplayIsOn(); }

private:
    BusConnectionFactory systemBus_;
    BusConnectionFactory sessionBus_;
    bool started_ = false;
};

}  // namespace

std::shared_ptr<PowerEventSource> makePowerEventSource(BusConnectionFactory systemBus, BusConnectionFactory sessionBus)
{
    return std::make_shared<LateConnectedPowerEvents>(std::move(systemBus), std::move(sessionBus));
}

}  // namespace Platform

#include "moc_DesktopPowerEvents.cpp"

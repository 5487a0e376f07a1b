#pragma once

#include <functional>

namespace ZarnKit {

// Tells the automation whether the main display is awake, and calls back when
// the machine or its displays go to sleep and when they wake. Callbacks run on
// the main thread; either may run twice for one sleep, so owners tolerate that.
class ScreenPowerObserving {
public:
    using Callback = std::function<void()>;

    virtual ~ScreenPowerObserving() = default;

    // Read fresh on every call.
    virtual bool isScreenAwake() const = 0;

    virtual Callback onScreenSleep() const = 0;
    virtual void setOnScreenSleep(Callback callback) = 0;
    virtual Callback onScreenWake() const = 0;
    virtual void setOnScreenWake(Callback callback) = 0;

    // Begins observing; a second call does nothing.
    virtual void start() = 0;
};

}  // namespace ZarnKit

#pragma once

// Stand-ins for what the automation's schedule waits on: the clock, the
// wall-clock timers and the screens' power state. A test moves the clock and
// fires the timers itself, so hours pass without waiting.

#include "ZarnKit/Mac/ScreenPowerObserving.h"

#include "Platform/WallClockTimer.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

namespace ZarnTest {

// A clock that moves only when told.
class FakeClock {
public:
    explicit FakeClock(QDateTime start) : now_(std::make_shared<QDateTime>(std::move(start))) {}

    std::function<QDateTime()> function() const
    {
        return [now = now_] { return *now; };
    }
    QDateTime now() const { return *now_; }
    void set(const QDateTime& now) { *now_ = now; }
    void advance(double seconds) { *now_ = now_->addMSecs(qint64(seconds * 1000)); }

private:
    std::shared_ptr<QDateTime> now_;
};

// A timer that ends when the test says so.
class FakeWallClockTimer final : public Platform::WallClockTimer {
public:
    void start(const QDateTime& deadline) override
    {
        deadline_ = deadline;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    QDateTime deadline() const { return deadline_; }
    // Its deadline has come. Also works on a stopped timer, as a timeout
    // already on its way would arrive.
    void fire()
    {
        active_ = false;
        emit timeout();
    }

private:
    QDateTime deadline_;
    bool active_ = false;
};

// Makes fake timers and keeps an eye on them; must outlive what it made them for.
class FakeWallClockTimers {
public:
    Platform::WallClockTimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<FakeWallClockTimer>();
            created_.push_back(timer.get());
            return timer;
        };
    }

    qsizetype createdCount() const { return created_.size(); }
    // The last one made, while it exists.
    FakeWallClockTimer* latest() const { return created_.isEmpty() ? nullptr : created_.back().data(); }
    QList<FakeWallClockTimer*> active() const
    {
        QList<FakeWallClockTimer*> timers;
        for (const auto& timer : created_)
            if (timer && timer->isActive()) timers.push_back(timer.data());
        return timers;
    }
    // The one running timer; null when none or more than one runs.
    FakeWallClockTimer* pending() const
    {
        const QList<FakeWallClockTimer*> timers = active();
        return timers.size() == 1 ? timers.front() : nullptr;
    }

private:
    QList<QPointer<FakeWallClockTimer>> created_;
};

// The screens' power state, switched by the test; reports like the screen
// power monitor does.
class FakeScreenPower final : public ZarnKit::ScreenPowerObserving {
public:
    bool awake = true;
    int starts = 0;

    bool isScreenAwake() const override { return awake; }
    Callback onScreenSleep() const override { return onSleep_; }
    void setOnScreenSleep(Callback callback) override { onSleep_ = std::move(callback); }
    Callback onScreenWake() const override { return onWake_; }
    void setOnScreenWake(Callback callback) override { onWake_ = std::move(callback); }
    void start() override { ++starts; }

    void goToSleep()
    {
        awake = false;
        if (onSleep_) onSleep_();
    }
    void wakeUp()
    {
        awake = true;
        if (onWake_) onWake_();
    }

private:
    Callback onSleep_;
    Callback onWake_;
};

}  // namespace ZarnTest

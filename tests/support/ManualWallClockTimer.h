#pragma once

#include "Platform/WallClockTimer.h"

#include <QDateTime>

namespace ZarnTest {

// A wall-clock timer the test fires, so that a day passes at once.
class ManualWallClockTimer final : public Platform::WallClockTimer {
public:
    QDateTime deadline;
    void start(const QDateTime& at) override
    {
        deadline = at;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void fire()
    {
        active_ = false;
        emit timeout();
    }

private:
    bool active_ = false;
};

}  // namespace ZarnTest

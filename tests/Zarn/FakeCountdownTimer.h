#pragma once

#include "Zarn/Login/CountdownTimer.h"

// A countdown timer that ticks when the test says so.
class FakeCountdownTimer final : public Zarn::CountdownTimer {
public:
    void start() override
    {
        if (!active_) ++starts;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    // One second passes.
    void fire()
    {
        if (active_) emit tick();
    }
    void fire(int seconds)
    {
        for (int i = 0; i < seconds; ++i) fire();
    }

    int starts = 0;

private:
    bool active_ = false;
};

#include "CountdownTimer.h"

#include <QTimer>

namespace Zarn {

namespace {

class SystemCountdownTimer final : public CountdownTimer {
public:
    SystemCountdownTimer()
    {
        // A coarse timer may stretch a second by 5 %, which a 60-second count
        // would show.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, &CountdownTimer::tick);
    }

    void start() override
    {
        if (!timer_.isActive()) timer_.start();
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<CountdownTimer> CountdownTimer::system() { return std::make_unique<SystemCountdownTimer>(); }

}  // namespace Zarn

#include "moc_CountdownTimer.cpp"

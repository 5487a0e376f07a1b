#pragma once

#include "ScreenPowerObserving.h"

#include "Platform/Power/PowerEventSource.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <memory>

namespace ZarnKit {

// Screen power over a source of the desktop's sleep and wake. Main thread.
// The source may outlive the monitor (tests share one); the monitor's
// connections to it go with the monitor. Each report runs its callback later,
// from the main event loop, only while the monitor exists, and a wake only
// when isScreenAwake().
class ScreenPowerMonitor final : public QObject, public ScreenPowerObserving {
    Q_OBJECT
public:
    // The desktop's own source (Platform::makePowerEventSource()).
    explicit ScreenPowerMonitor(QObject* parent = nullptr);
    // Nothing is observed before start().
    explicit ScreenPowerMonitor(std::shared_ptr<Platform::PowerEventSource> source, QObject* parent = nullptr);
    ~ScreenPowerMonitor() override;

    bool isScreenAwake() const override;

    Callback onScreenSleep() const override { return onScreenSleep_; }
    void setOnScreenSleep(Callback callback) override { onScreenSleep_ = std::move(callback); }
    Callback onScreenWake() const override { return onScreenWake_; }
    void setOnScreenWake(Callback callback) override { onScreenWake_ = std::move(callback); }

    void start() override;

private:
    void handleSleep();
    void handleWake();

    std::shared_ptr<Platform::PowerEventSource> source_;
    Callback onScreenSleep_;
    Callback onScreenWake_;
    QList<QMetaObject::Connection> observers_;
    bool hasStarted_ = false;
};

}  // namespace ZarnKit

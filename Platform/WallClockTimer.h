#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace Platform {

// A one-shot timer for a wall-clock time. Unlike QTimer, which counts
// monotonic time and stops while the machine is suspended, it fires on time
// after a suspend. Lives on the thread that created it.
class WallClockTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Fires `timeout` once `deadline` has come (at once when it has passed).
    // Starting again replaces the previous deadline.
    virtual void start(const QDateTime& deadline) = 0;
    // No `timeout` follows until the next start.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

using WallClockTimerFactory = std::function<std::unique_ptr<WallClockTimer>()>;

// Tells when the system clock was set or the time zone changed, so that plans
// made in wall-clock time can be looked at again.
class SystemClockEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void clockChanged();
    void timeZoneChanged();
};

}  // namespace Platform

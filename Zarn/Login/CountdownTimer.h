#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace Zarn {

// A repeating one-second tick for on-screen countdowns. Tests drive their own.
class CountdownTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Ticks every second from now on; a running timer keeps its rhythm.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // The system's timer, on the calling thread's event loop.
    static std::unique_ptr<CountdownTimer> system();

signals:
    void tick();
};

}  // namespace Zarn

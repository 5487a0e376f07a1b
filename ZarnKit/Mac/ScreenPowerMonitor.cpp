/*
 * Turns the sleep and wake signals of a shared power source into two replaceable callbacks.
 * start() makes the connections and then starts the source. Machine sleep and screen sleep lead to
 * one handler, and the two wakes to another, so one sleep can call back twice. Each handler posts
 * its work to the application's event loop, so a callback does not run inside the source's signal.
 */
#include "ScreenPowerMonitor.h"

#include "Platform/Power/DesktopPowerEvents.h"

#include <QCoreApplication>
#include <QPointer>

namespace ZarnKit {

ScreenPowerMonitor::ScreenPowerMonitor(QObject* parent) : ScreenPowerMonitor(Platform::makePowerEventSource(), parent)
{
}

ScreenPowerMonitor::ScreenPowerMonitor(std::shared_ptr<Platform::PowerEventSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source))
{
}

ScreenPowerMonitor::~ScreenPowerMonitor()
{
    for (const QMetaObject::Connection& observer : observers_) QObject::disconnect(observer);
}

bool ScreenPowerMonitor::isScreenAwake() const { return source_->isScreenAwake(); }

void ScreenPowerMonitor::start()
{
    if (hasStarted_) return;
    hasStarted_ = true;

    using Source = Platform::PowerEventSource;
    observers_.append(connect(source_.get(), &Source::machineWillSleep, this, &ScreenPowerMonitor::handleSleep));
    observers_.append(connect(source_.get(), &Source::screensDidSleep, this, &ScreenPowerMonitor::handleSleep));
    observers_.append(connect(source_.get(), &Source::machineDidWake, this, &ScreenPowerMonitor::handleWake));
    observers_.append(connect(source_.get(), &Source::screensDidWake, this, &ScreenPowerMonitor::handleWake));
    // Comes after the connections, so that a signal sent while the source starts is not missed.
    source_->start();
}

// Both handlers run their callback later, from the main thread's event loop,
// and only while the monitor still exists; the callback is the one set then.
void ScreenPowerMonitor::handleSleep()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer(this)] {
            if (!self) return;
            // A copy, so a callback that replaces itself does not destroy the function being run.
            const Callback callback = self->onScreenSleep_;
            if (callback) callback();
        },
        Qt::QueuedConnection);
}

void ScreenPowerMonitor::handleWake()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer(this)] {
            // The state is read now, not when the signal came: a wake already followed by another
            // sleep is dropped.
            if (!self || !self->isScreenAwake()) return;
            const Callback callback = self->onScreenWake_;
            if (callback) callback();
        },
        Qt::QueuedConnection);
}

}  // namespace ZarnKit

#include "moc_ScreenPowerMonitor.cpp"

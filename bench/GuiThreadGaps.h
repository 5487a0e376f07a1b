#pragma once

// How long zarn's GUI thread stays away from its event loop, seen from
// another process: zarn's bus object is introspected back to back from a
// thread of this one. QtDBus answers an object's introspection on the
// object's own thread, so a slow answer is time that thread spent elsewhere
// (plus one bus round trip, well under a millisecond).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ZarnBench {

class GuiThreadGaps {
public:
    // `busAddress` empty: the session bus.
    explicit GuiThreadGaps(QString busAddress = {}) : address_(std::move(busAddress)) {}
    ~GuiThreadGaps() { stop(); }
    GuiThreadGaps(const GuiThreadGaps&) = delete;
    GuiThreadGaps& operator=(const GuiThreadGaps&) = delete;

    void start()
    {
        stop();
        longest_ = 0;
        failures_ = 0;
        running_ = true;
        asker_ = std::thread([this] { ask(); });
    }

    // The longest answer in ms since start().
    qint64 stop()
    {
        running_ = false;
        if (asker_.joinable()) asker_.join();
        return longest_;
    }

    // Introspections that failed (zarn not on the bus, or gone).
    int failures() const { return failures_; }

private:
    QString address_;
    std::thread asker_;
    std::atomic<bool> running_{false};
    std::atomic<qint64> longest_{0};
    std::atomic<int> failures_{0};

    void ask()
    {
        const QString name = QStringLiteral("zarn-bench-gui-thread-gaps");
        {
            QDBusConnection bus = address_.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                                     : QDBusConnection::connectToBus(address_, name);
            const QDBusMessage introspect = QDBusMessage::createMethodCall(
                QStringLiteral("com.tavelorn.zarn"), QStringLiteral("/com/tavelorn/zarn"),
                QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
            while (running_) {
                QElapsedTimer clock;
                clock.start();
                const QDBusMessage answer = bus.call(introspect, QDBus::Block, 30000);
                if (answer.type() == QDBusMessage::ErrorMessage) {
                    ++failures_;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                longest_ = std::max<qint64>(longest_, clock.elapsed());
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }
};

}  // namespace ZarnBench

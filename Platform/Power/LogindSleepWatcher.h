#pragma once

#include <QDBusConnection>
#include <QObject>

namespace Platform {

// The machine's sleep and resume, from logind's PrepareForSleep signal on the
// system bus. A bus without logind is no error: nothing is reported until
// logind appears, and one info line says so.
class LogindSleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(QDBusConnection systemBus, QObject* parent = nullptr);

    // Subscribes once; later calls do nothing.
    void start();

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool goingToSleep);

private:
    QDBusConnection bus_;
    bool started_ = false;
};

}  // namespace Platform

#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace Platform {

// The screens' sleep and wake, from the screen saver's ActiveChanged signal on
// the session bus: org.freedesktop.ScreenSaver (KDE, XFCE and others) or
// org.gnome.ScreenSaver (GNOME Shell). Both are heard; where a session runs
// both, a state that one of them already reported is not reported again.
// A session without either is no error: one info line says so.
class ScreenSaverWatcher : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverWatcher(QDBusConnection sessionBus, QObject* parent = nullptr);

    // Subscribes once; later calls do nothing.
    void start();

signals:
    void screensDidSleep();
    void screensDidWake();

private slots:
    void activeChanged(bool active);

private:
    QDBusConnection bus_;
    bool started_ = false;
    std::optional<bool> active_;
};

}  // namespace Platform

#pragma once

#include <QObject>

namespace Platform {

// Where the machine's and the screens' sleep and wake come from. Signals come
// on the source's thread; a source reports nothing before start().
class PowerEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins listening; later calls do nothing.
    virtual void start() = 0;
    // Whether the main display is awake now; read fresh on every call.
    virtual bool isScreenAwake() const = 0;

signals:
    void machineWillSleep();
    void machineDidWake();
    void screensDidSleep();
    void screensDidWake();
};

}  // namespace Platform

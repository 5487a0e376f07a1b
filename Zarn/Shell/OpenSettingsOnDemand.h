#pragma once

#include "MacSettingsRouter.h"

#include <QObject>

#include <functional>

namespace Zarn {

// Turns every settings request into an opened, frontmost settings window:
// the application becomes regular and active, then `openWindow` opens the
// window (or brings it forward). Acts from statusItemDidAppear() on, first on
// the request already posted, if any, then on each new one.
class OpenSettingsOnDemand : public QObject {
    Q_OBJECT
public:
    OpenSettingsOnDemand(std::function<void()> openWindow, MacSettingsRouter& router = MacSettingsRouter::shared(),
                         QObject* parent = nullptr);

    // The status item is shown; later calls do nothing.
    void statusItemDidAppear();

private:
    void open(const MacSettingsRouter::Request& request);

    std::function<void()> openWindow_;
    MacSettingsRouter& router_;
    bool observing_ = false;
};

}  // namespace Zarn

#pragma once

#include "UpdateWindow.h"

#include "Platform/Updates/UpdateUserDriver.h"

namespace Zarn {

// The session failed: what failed, by its kind, then the reason, and OK
// (also a closed window).
class UpdateFailureWindow : public UpdateWindow {
    Q_OBJECT
public:
    UpdateFailureWindow(const Platform::UpdateFailure& failure, std::function<void()> acknowledge,
                        QWidget* parent = nullptr);

    static QString headingText(Platform::UpdateFailureKind kind);
};

}  // namespace Zarn

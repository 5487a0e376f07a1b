#pragma once

#include "UpdateWindow.h"

#include "Platform/Updates/FailedUpdateRecord.h"

namespace Zarn {

// Shown once by the version that was put back when an installed update did
// not start: which update, why, that automatic checks pass over it, and OK
// (also a closed window).
class UpdateRolledBackWindow : public UpdateWindow {
    Q_OBJECT
public:
    UpdateRolledBackWindow(const Platform::FailedUpdateRecord& record, std::function<void()> acknowledge,
                           QWidget* parent = nullptr);

    static QString causeText(Platform::FailedUpdateRecord::Cause cause);
};

}  // namespace Zarn

#pragma once

#include "UpdateWindow.h"

#include "Platform/Updates/UpdateUserDriver.h"

namespace Zarn {

// The session failed: what failed and what it means for the user, by its
// kind, and OK (also a closed window). The technical reason is the log's.
class UpdateFailureWindow : public UpdateWindow {
    Q_OBJECT
public:
    UpdateFailureWindow(const Platform::UpdateFailure& failure, std::function<void()> acknowledge,
                        QWidget* parent = nullptr);

    struct Texts {
        QString heading;
        QString message;
    };
    // What the window says of a failure of `kind`; a kind it does not know
    // reads as an update that could not be installed.
    static Texts texts(Platform::UpdateFailureKind kind);
};

}  // namespace Zarn

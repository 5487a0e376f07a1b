#pragma once

#include "UpdateWindow.h"

namespace Zarn {

// A check the user started found nothing newer: the running version, and OK.
class UpToDateWindow : public UpdateWindow {
    Q_OBJECT
public:
    UpToDateWindow(const QString& runningDisplayVersion, std::function<void()> acknowledge, QWidget* parent = nullptr);
};

}  // namespace Zarn

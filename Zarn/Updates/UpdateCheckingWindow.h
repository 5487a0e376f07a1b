#pragma once

#include "UpdateWindow.h"

namespace Zarn {

// A check the user started is under way: an indeterminate bar and Cancel;
// closing the window cancels too.
class UpdateCheckingWindow : public UpdateWindow {
    Q_OBJECT
public:
    explicit UpdateCheckingWindow(std::function<void()> cancel, QWidget* parent = nullptr);
};

}  // namespace Zarn

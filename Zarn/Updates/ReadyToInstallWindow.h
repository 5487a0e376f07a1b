#pragma once

#include "UpdateWindow.h"

namespace Zarn {

// The new version is unpacked and ready: Install and Relaunch answers true,
// a closed window false.
class ReadyToInstallWindow : public UpdateWindow {
    Q_OBJECT
public:
    ReadyToInstallWindow(const QString& displayVersion, std::function<void(bool install)> reply,
                         QWidget* parent = nullptr);
};

}  // namespace Zarn

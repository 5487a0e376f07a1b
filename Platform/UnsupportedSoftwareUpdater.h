#pragma once

#include "SoftwareUpdater.h"

namespace Platform {

// The updater of a build that names an update feed: there is no verified
// update path on Linux yet, so it never starts and says so.
class UnsupportedSoftwareUpdater final : public SoftwareUpdater {
    Q_OBJECT
public:
    void start() override;
    bool canCheckForUpdates() const override { return false; }
    QDateTime lastUpdateCheckDate() const override { return {}; }
    CheckStart checkForUpdates() override { return CheckStart::refused; }
};

}  // namespace Platform

#pragma once

#include "Platform/CurrentValue.h"

namespace ZarnKit {

// Whether the user had a cloud account identifier stored. Nothing on this
// platform stores one, so the status normally stays false.
class CloudStatusManager {
public:
    // Create on the main thread: the subject notifies there.
    static CloudStatusManager& shared();

    Platform::CurrentValue<bool> iCloudStatusSubject;

private:
    CloudStatusManager();
};

}  // namespace ZarnKit

#pragma once

#include "Platform/NetworkPathMonitor.h"

namespace ZarnTest {

// A reachability source that the test switches: the test session's network
// cannot be. Owned by the monitor it is given to.
class SwitchableReachability final : public Platform::ReachabilitySource {
public:
    using Reachability = QNetworkInformation::Reachability;

    explicit SwitchableReachability(bool loads = true, Reachability initial = Reachability::Disconnected)
        : loads_(loads), reachability_(initial)
    {
    }
    bool load() override { return loads_; }
    Reachability reachability() const override { return reachability_; }
    void change(Reachability reachability)
    {
        reachability_ = reachability;
        emit reachabilityChanged(reachability);
    }

private:
    bool loads_;
    Reachability reachability_;
};

}  // namespace ZarnTest

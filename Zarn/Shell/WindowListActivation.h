#pragma once

#include "ApplicationActivation.h"

namespace Zarn {

// The activation layer over the application's own top-level windows: the
// policy is only remembered; activating raises the visible main windows and
// gives the first of them the focus.
class WindowListActivation final : public ApplicationActivation {
public:
    // The platform's starting policy; the first rule run at launch makes
    // the application an accessory.
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override { policy_ = policy; }
    void activate() override;
    QList<ApplicationWindow> windows() const override;

private:
    ActivationPolicy policy_ = ActivationPolicy::regular;
};

}  // namespace Zarn

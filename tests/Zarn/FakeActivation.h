#pragma once

#include "Zarn/Shell/ApplicationActivation.h"

// An activation layer with a window list the test sets, counting the calls
// the activation rule makes.
class FakeActivation final : public Zarn::ApplicationActivation {
public:
    Zarn::ActivationPolicy policy = Zarn::ActivationPolicy::regular;
    QList<Zarn::ApplicationWindow> windowList;
    int policySets = 0;
    int activations = 0;

    Zarn::ActivationPolicy activationPolicy() const override { return policy; }
    void setActivationPolicy(Zarn::ActivationPolicy newPolicy) override
    {
        policy = newPolicy;
        ++policySets;
    }
    void activate() override { ++activations; }
    QList<Zarn::ApplicationWindow> windows() const override { return windowList; }
};

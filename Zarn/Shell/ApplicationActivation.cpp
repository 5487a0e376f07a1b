/*
 * Keeps the process's activation layer in one slot, filled with the default on demand. Replacing
 * it drops the slot's share of the old layer, so don't keep a reference from current() across
 * setCurrent().
 */
#include "ApplicationActivation.h"

#include "WindowListActivation.h"

namespace Zarn {

namespace {
std::shared_ptr<ApplicationActivation>& activationSlot()
{
    static std::shared_ptr<ApplicationActivation> activation;
    return activation;
}
}  // namespace

ApplicationActivation& ApplicationActivation::current()
{
    auto& slot = activationSlot();
    if (!slot) slot = std::make_shared<WindowListActivation>();
    return *slot;
}

void ApplicationActivation::setCurrent(std::shared_ptr<ApplicationActivation> activation)
{
    activationSlot() = std::move(activation);
}

}  // namespace Zarn

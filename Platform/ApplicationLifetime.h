#pragma once

#include "Cancellation.h"

namespace Platform {

// Fires once, when the program quits (`endApplicationWork`): replies and
// sleeps (`sleepFor`) still waiting then end, so no suspended work outlives
// the program. `endApplicationWork` then runs what they resume with.
CancellationToken applicationLifetime();
void endApplicationWork();

}  // namespace Platform

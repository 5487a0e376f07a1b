#pragma once

#include "TransferSlots.h"

namespace Platform {

// How many API answers to one origin are under way or wait for their
// decoding at once, over every client: a burst of large answers would
// otherwise keep every body it read until its turn on the decoding pool.
inline constexpr int kAnswersAtOnce = 16;

// The turns those answers take before their request goes out, held until
// they are decoded. For the GUI thread.
TransferSlots& answerTurns();

}  // namespace Platform

#pragma once

#include "Zarn/Common/Backport.h"

class QAbstractButton;

namespace Zarn {

// The platform's default button look: a push or tool button with its bezel,
// whatever plain style the surrounding screen set.
ButtonStyle defaultButtonStyle();

// The glass look of newer systems, which this desktop has not: the button
// takes `fallback`.
void glassButtonStyle(QAbstractButton& button, const ButtonStyle& fallback);

}  // namespace Zarn

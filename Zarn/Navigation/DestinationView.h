#pragma once

#include "NavigationDestination.h"
#include "ScreenContext.h"

class QWidget;

namespace Zarn {

// The screen of one route, built new. Routes without a screen of their own
// give an empty page (object name "emptyPage").
QWidget* destinationView(const NavigationDestination& destination, const ScreenContext& context,
                         QWidget* parent = nullptr);

}  // namespace Zarn

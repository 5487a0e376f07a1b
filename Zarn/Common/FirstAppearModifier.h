#pragma once

#include <functional>

class QWidget;

namespace Zarn {

// Runs `action` once, when `view` first appears; later appearances (after a
// hide, or coming back from a pushed screen) do nothing. The flag is set
// before the action runs, so an action that shows the view again does not
// run twice. A new view starts over. Main thread only.
void onFirstAppear(QWidget* view, std::function<void()> action);

}  // namespace Zarn

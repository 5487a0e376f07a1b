#pragma once

namespace Zarn {

// Outstanding foreground holds of the process: while above 0 the application
// stays regular even without a window. Main thread only.
extern int foregroundHoldCount;

// True at the first window that can become main, has a title bar and is
// visible, in the activation layer's window order.
bool hasVisibleMainWindow();

// Regular while a hold exists or a main window shows, accessory otherwise;
// switching to regular also activates the application. Nothing happens when
// the policy already matches. Main thread only.
void updateActivationPolicy();

}  // namespace Zarn

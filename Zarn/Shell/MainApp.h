#pragma once

#include <functional>

namespace Zarn {

// The application's core set-up step (AppManager's set-up in the program).
// A thrown error ends the process with "Couldn't set up ZARN: <description>".
using CoreSetUp = std::function<void()>;
// Work the tray icon does not wait for (the sign-in manager, the core's
// services), run from the event loop once the icon is shown and the
// keychain's session is open (or has not opened in time), before the
// addresses of the launch are opened.
using AfterLaunch = std::function<void()>;

// The whole program: the ordered start-up, the tray icon and the settings
// window, the active-phase work on every activation, then the event loop.
// Returns the process exit status.
int runMainApp(int argc, char* argv[], const CoreSetUp& coreSetUp, const AfterLaunch& afterLaunch = {});

}  // namespace Zarn

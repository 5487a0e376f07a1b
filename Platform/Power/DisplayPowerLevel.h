#pragma once

namespace Platform {

// Whether the main display is on, from the X server's DPMS power level: On is
// awake; Standby, Suspend and Off are asleep; DPMS switched off means the
// display never sleeps. Where it cannot be known (no X display, as under
// Wayland or without a QGuiApplication, or a server without DPMS) the display
// counts as awake, so that nothing waits for a wake that is never reported.
// DPMS covers the whole X screen: a secondary monitor cannot sleep apart from
// the main one. Call on the GUI thread.
bool mainDisplayIsOn();

}  // namespace Platform

#pragma once

namespace Platform {

// The desktop's accessibility preferences that the interface follows.
class DesktopAccessibility {
public:
    // True when the desktop asks programs to avoid animation: GNOME's
    // org.gnome.desktop.interface enable-animations turned off (GTK programs
    // on other desktops read the same key). False where the setting does not
    // exist. Reads the current value on every call; main thread only.
    static bool displayShouldReduceMotion();
};

}  // namespace Platform

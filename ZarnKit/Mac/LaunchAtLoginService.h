#pragma once

namespace ZarnKit {

// The application's own login item (Platform::AutostartEntry). Nothing is kept:
// every call asks the desktop afresh.
struct LaunchAtLoginService {
    // True only while the entry exists and the session will start it; an entry
    // the user turned off in the session settings reads as false.
    static bool isEnabled();

    // True writes the entry that starts this program, false removes it. Throws
    // Platform::FileSystemError; callers read `isEnabled()` afterwards to show
    // the real state. GLib (GNOME's session) looks for the program before it
    // expands "%%", so a program path with '%' is written correctly but not
    // started there.
    static void setEnabled(bool enabled);
};

}  // namespace ZarnKit

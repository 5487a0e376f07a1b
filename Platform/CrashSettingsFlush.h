#pragma once

namespace Platform {

// When the program crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), the
// crashing thread waits at most a second for the settings' writer threads to
// finish the writes already handed to them, so that a setting changed just
// before the crash is still in its file; then the signal goes on to what
// handled it before (the default: the end of the process and its core). A
// stack overflow on the calling thread is handled on a stack of its own.
// Changes held back by UserDefaults::DeferredWrites are not written.
// Call once, early, on the main thread.
void flushSettingsWhenCrashing();

}  // namespace Platform

#pragma once

// The last steps of a run, once its event loop has ended: background work
// gets a moment to end, the keychain and the settings write what they hold,
// and the log is flushed.
#include <chrono>

namespace Platform {

struct ProcessEndPatience {
    // For the decodes and the tasks of Qt's shared pool.
    std::chrono::milliseconds backgroundTasks{};
    // For keychain changes still under way, after that.
    std::chrono::milliseconds keychainChanges{};
};

// Returns `status`, for main() to return. When background tasks are still
// running, which would run on into the exit handlers, it ends the process
// itself with `status` instead, after the same writes.
int endProcess(int status, const ProcessEndPatience& patience);

}  // namespace Platform

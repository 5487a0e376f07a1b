#pragma once

#include <QString>

#include <chrono>

namespace Platform {

// The environment variable that names, in a version the finisher started,
// the socket on which it reports that it has started (its file descriptor).
inline constexpr char kUpdateStartedFdVariable[] = "ZARN_UPDATE_STARTED_FD";
// The first argument that makes a launch of zarn the finisher.
inline constexpr char kUpdateFinisherArgument[] = "--zarn-update-finisher";

// What the finisher does once this process has ended: start `root`'s
// bin/zarn, wait up to `startPatience` for it to report, then remove
// `previous`, or go back to it. It holds the switch's marker (its locked
// descriptor, -1: none) until the switch is confirmed or undone.
struct UpdateFinisherPlan {
    QString root;
    QString previous;
    std::chrono::milliseconds startPatience;
    int markerDescriptor = -1;
};

// Starts the finisher, from the previous version's bin/zarn (known good), in
// a session of its own; it waits for this process to end. Throws
// UpdateInstallError when it cannot start.
void startUpdateFinisher(const UpdateFinisherPlan& plan);

}  // namespace Platform

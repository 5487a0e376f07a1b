#pragma once

#include "ReleaseNotes.h"

#include "Platform/SemanticVersion.h"

#include <QList>

namespace Zarn {

// The versions whose notes the user has not seen yet, newest first: those of
// `releases` (at most the first 10 in its order) of the program's major
// version, not above the program's version and above the last shown one.
// Empty when the last shown version is not below the program's. Changes
// nothing but the log.
QList<Platform::SemanticVersion> loadPendingReleaseNotes(
    const QList<Platform::SemanticVersion>& releases = ReleaseNotes::shared().allReleases());

// Stores the newest version of `releases` (the program's own short version
// when the list is empty) as the last shown one.
void setReleaseNotesShown(const QList<Platform::SemanticVersion>& releases = ReleaseNotes::shared().allReleases());

// The last shown version; none when nothing is stored, or a value that is
// not text or not a version.
std::optional<Platform::SemanticVersion> lastReleaseNotesVersion();

}  // namespace Zarn

#pragma once

#include <QString>

namespace Platform {

// A start that finds a switch of its installation that nothing confirmed or
// undid (its finisher was killed before the new version reported) finishes
// the way back: when the unconfirmed version is in place it puts the
// previous one back, leaves the record that the previous one tells, and
// runs the previous one in place of this process (exec, with `argv`); when
// the previous version is in place already it only removes the marker.
// Nothing for the version that a finisher started (it reports instead), or
// while a switch is under way. Called first in main(), before Qt exists.
void finishAbandonedUpdateSwitch(char** argv);

// The new version at `root` runs, and its finisher is gone before it could
// be told so: nothing else is left to confirm the switch, so this start does,
// as the finisher would have (the marker goes, the previous version is set
// aside for the updater to remove). Nothing while the finisher holds the
// marker (it is going back) or when another tree is in place.
void confirmAbandonedUpdateSwitch(const QString& root);

}  // namespace Platform

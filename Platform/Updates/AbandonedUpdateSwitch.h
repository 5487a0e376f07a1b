#pragma once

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

}  // namespace Platform

#pragma once

#include <QString>

namespace Zarn {

// How many characters of one word (a run without spaces: a path, an
// address) of outside text the update windows show; a longer one keeps its
// start and its end around a "…", so that the window keeps its width.
inline constexpr qsizetype kUpdateWordLength = 48;

// Outside text (a version or a reason from the feed or the session) as the
// update windows show it: as a server's sentence is, each over-long word cut
// in its middle.
QString shownUpdateText(const QString& text);

// The same set into one of the windows' sentences, and isolated, so that
// right-to-left text in it reorders nothing around it.
QString isolatedUpdateText(const QString& text);

// A byte count as the window shows it ("12.3 MB"), in the locale's digits.
QString updateByteCountText(qint64 bytes);

}  // namespace Zarn

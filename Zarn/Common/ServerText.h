#pragma once

#include <QString>

namespace Zarn {

// A text that came from a server, made safe to show as a label: the
// directional embedding, override and isolate controls (U+202A-U+202E,
// U+2066-U+2069) and every other control character but the line feed and tab are
// dropped, so "\u202Egpj.exe\u202C" reads as it is stored ("gpj.exe") and
// cannot reorder the label around it. Right-to-left text keeps its letters
// and marks (U+200E, U+200F, U+061C), so it reads as written. Each
// user-perceived character is kept within ClusterBounds, so that what the
// text engine shapes stays bounded.
QString shownServerText(const QString& text);

// How many user-perceived characters of a server's text a label shows.
inline constexpr qsizetype kServerLabelLength = 1000;

// A server's text shown in a label (a title, a name, a button's text):
// shownServerText, cut between user-perceived characters to
// kServerLabelLength of them, the last one a "…", when it is longer.
QString shownServerLabel(const QString& text);

// How many user-perceived characters of a server's text an alert shows.
inline constexpr qsizetype kServerSentenceLength = 160;

// A server's text shown as a sentence (an alert's message): shownServerText,
// cut between user-perceived characters to kServerSentenceLength of them,
// the last one a "…", when it is longer.
QString shownServerSentence(const QString& text);

}  // namespace Zarn

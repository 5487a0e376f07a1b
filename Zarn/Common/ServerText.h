#pragma once

#include <QString>

namespace Zarn {

// A text that came from a server, made safe to show as a label: the
// directional embedding, override and isolate controls (U+202A-U+202E,
// U+2066-U+2069) and every other control character but the line feed and tab are
// dropped, so "\u202Egpj.exe\u202C" reads as it is stored ("gpj.exe") and
// cannot reorder the label around it. Right-to-left text keeps its letters
// and marks (U+200E, U+200F, U+061C), so it reads as written.
QString shownServerText(const QString& text);

}  // namespace Zarn

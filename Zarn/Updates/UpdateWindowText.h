#pragma once

#include <QString>

namespace Zarn {

// Outside text (a version or a reason from the feed or the session) set into
// one of the update windows' sentences: shown as a server's text is, and
// isolated, so that right-to-left text in it reorders nothing around it.
QString isolatedUpdateText(const QString& text);

// A byte count as the window shows it ("12.3 MB"), in the locale's digits.
QString updateByteCountText(qint64 bytes);

}  // namespace Zarn

#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

namespace Platform {

// UTC as QDateTime takes it, for its constructor and fromMSecsSinceEpoch()
// and fromSecsSinceEpoch(): a date-time in Qt::UTC, whose ISO text ends in
// "Z". Qt 6.8 deprecates the Qt::TimeSpec forms; their replacement, the
// light QTimeZone of UTC, came with Qt 6.5. QTimeZone::utc() is no such
// replacement: it is a zone named UTC, whose ISO text ends in "+00:00".
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
inline QTimeZone utc() { return QTimeZone(QTimeZone::UTC); }
#else
constexpr Qt::TimeSpec utc() { return Qt::UTC; }
#endif

}  // namespace Platform

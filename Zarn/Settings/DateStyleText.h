#pragma once

#include "Platform/Timestamp.h"

#include <QLocale>
#include <QString>

namespace Zarn {

// A time as the settings screens write it: the locale's own date and time
// styles (ICU), in the system's time zone.
class DateStyleText {
public:
    enum class Style { none, shortened, abbreviated, longForm };

    DateStyleText() = delete;

    static QString format(Platform::Timestamp time, Style date, Style timeOfDay, const QLocale& locale = QLocale());
};

}  // namespace Zarn

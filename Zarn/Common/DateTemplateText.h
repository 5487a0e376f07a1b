#pragma once

#include "Platform/Timestamp.h"

#include <QLocale>
#include <QString>

namespace Zarn {

// A time written from a template of date fields ("EEEE, MMM d"): ICU's
// pattern generator finds the locale's own order, punctuation and words for
// those fields, in the locale's calendar and the system's time zone.
class DateTemplateText {
public:
    DateTemplateText() = delete;

    // Empty when ICU cannot write it.
    static QString format(Platform::Timestamp time, const QString& dateTemplate, const QLocale& locale = QLocale());
};

}  // namespace Zarn

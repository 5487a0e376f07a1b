/*
 * Writes a point in time as text in ICU's own date and time styles for a given Qt locale. Each
 * style is mapped to ICU's enum and the locale to an ICU one, then a formatter made for this one
 * call fills the string.
 */
#include "DateStyleText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <memory>

namespace Zarn {

namespace {

icu::DateFormat::EStyle icuDateStyle(DateStyleText::Style style)
{
    switch (style) {
    case DateStyleText::Style::none: return icu::DateFormat::kNone;
    case DateStyleText::Style::shortened: return icu::DateFormat::kShort;
    case DateStyleText::Style::abbreviated: return icu::DateFormat::kMedium;
    case DateStyleText::Style::longForm: return icu::DateFormat::kLong;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

QString DateStyleText::format(Platform::Timestamp time, Style date, Style timeOfDay, const QLocale& locale)
{
    // Qt names the C locale "C"; ICU's nearest is POSIX English.
    const icu::Locale icuLocale = locale.language() == QLocale::C ? icu::Locale("en_US_POSIX")
                                                                  : icu::Locale(locale.name().toLatin1().constData());
    const std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(icuDateStyle(date), icuDateStyle(timeOfDay), icuLocale));
    if (!formatter) return {};
    icu::UnicodeString text;
    // ICU counts in milliseconds as a double; converting before dividing keeps the fraction, so
    // 1500 microseconds become 1.5.
    formatter->format(UDate(time.microsecondsSince1970()) / 1000, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace Zarn

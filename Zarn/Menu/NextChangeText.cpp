// WallpaperActivity::nextChangeText, on ICU: the locale's time skeletons
// through its pattern generator, durations through its measure format.
#include "WallpaperActivity.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <vector>

namespace Zarn {

namespace {

constexpr qint64 kMicrosecondsPerMinute = 60'000'000;

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

UDate toUDate(Platform::Timestamp time)
{
    return UDate(time.microsecondsSince1970()) / 1000;  // milliseconds
}

icu::Locale toIcu(const QLocale& locale)
{
    // Qt names the C locale "C"; ICU's nearest is POSIX English.
    if (locale.language() == QLocale::C) return icu::Locale("en_US_POSIX");
    return icu::Locale(locale.name().toLatin1().constData());
}

icu::TimeZone* toIcu(const QTimeZone& timeZone)
{
    const QByteArray id = timeZone.id();
    if (id.isEmpty()) return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
}

// The local day of `time` (a modified Julian day in the calendar's zone).
int32_t dayOf(icu::Calendar& calendar, UDate time, UErrorCode& status)
{
    calendar.setTime(time, status);
    return calendar.get(UCAL_JULIAN_DAY, status);
}

// Hours and minutes in the locale's abbreviated unit forms ("2h", "1h 30m");
// zero units left out, at least the minutes shown.
QString durationText(qint64 minutes, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureFormat format(locale, UMEASFMT_WIDTH_NARROW, status);
    std::vector<icu::Measure> measures;
    if (minutes >= 60) measures.emplace_back(icu::Formattable(int64_t(minutes / 60)), icu::MeasureUnit::createHour(status), status);
    if (minutes % 60 != 0 || minutes < 60)
        measures.emplace_back(icu::Formattable(int64_t(minutes % 60)), icu::MeasureUnit::createMinute(status), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    return U_SUCCESS(status) ? toQString(text) : QString();
}

// `time` written with the locale's best pattern for `skeleton`.
QString formatted(UDate time, const char* skeleton, const icu::Calendar& calendar, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    format.setCalendar(calendar);
    icu::UnicodeString text;
    format.format(time, text);
    return toQString(text);
}

}  // namespace

QString WallpaperActivity::nextChangeText(Platform::Timestamp next, Platform::Timestamp now, const QTimeZone& timeZone,
                                          const QLocale& locale)
{
    //: Schedule line of the menu: the next automatic change is due at once.
    if (next <= now) return tr("Now");

    const icu::Locale icuLocale = toIcu(locale);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(toIcu(timeZone), icuLocale, status));
    if (U_FAILURE(status)) return {};
    const UDate nextDate = toUDate(next);
    const UDate nowDate = toUDate(now);
    const int32_t nextDay = dayOf(*calendar, nextDate, status);

    if (nextDay == dayOf(*calendar, nowDate, status)) {
        // Rounded up to whole minutes: 30 seconds from now reads as one minute.
        const qint64 difference = next.microsecondsSince1970() - now.microsecondsSince1970();
        const qint64 minutes = difference / kMicrosecondsPerMinute + (difference % kMicrosecondsPerMinute != 0 ? 1 : 0);
        return durationText(minutes, icuLocale);
    }

    calendar->setTime(nextDate, status);
    const bool onTheHour = calendar->get(UCAL_MINUTE, status) == 0;

    calendar->setTime(nowDate, status);
    calendar->add(UCAL_DATE, 1, status);
    const UDate tomorrow = calendar->getTime(status);
    if (U_SUCCESS(status) && dayOf(*calendar, tomorrow, status) == nextDay)
        //: Schedule line of the menu; %1 is a time of day ("9 AM", "09:30").
        return tr("Tomorrow %1").arg(formatted(nextDate, onTheHour ? "j" : "jm", *calendar, icuLocale));

    return formatted(nextDate, onTheHour ? "MMMdj" : "MMMdjm", *calendar, icuLocale);
}

}  // namespace Zarn

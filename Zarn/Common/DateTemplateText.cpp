/*
 * Turns a timestamp into text in two ICU steps: the template becomes a pattern for the locale,
 * then a formatter writes the time with that pattern.
 */
#include "DateTemplateText.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace Zarn {

QString DateTemplateText::format(Platform::Timestamp time, const QString& dateTemplate, const QLocale& locale)
{
    // Qt's C locale is ICU's POSIX English.
    const icu::Locale icuLocale = locale.language() == QLocale::C ? icu::Locale("en_US_POSIX")
                                                                  : icu::Locale(locale.name().toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status)) return {};
    // Literal text in the template plays no part: only its fields count.
    const icu::UnicodeString skeleton(reinterpret_cast<const UChar*>(dateTemplate.utf16()), int32_t(dateTemplate.size()));
    // ICU calls do nothing once the status holds a failure, so one check after both steps covers
    // them.
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    const icu::SimpleDateFormat formatter(pattern, icuLocale, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // UDate is a double in milliseconds. Converting before dividing keeps the fraction: 1500
    // microseconds become 1.5.
    formatter.format(UDate(time.microsecondsSince1970()) / 1000, text);
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace Zarn

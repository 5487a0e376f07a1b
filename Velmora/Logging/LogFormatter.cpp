/*
 * Turns log records into single text lines, one layout for log files and one for the system log.
 * Both layouts share the static helpers for the level letter and the file name; the file layout
 * alone adds a time stamp. Nothing here holds state.
 */
#include "LogFormatter.h"

#include <cstdio>

namespace Velmora {

QChar BaseLogFormatter::letterFor(unsigned flag)
{
    using Platform::LogFlag;
    switch (flag) {
    case static_cast<unsigned>(LogFlag::error): return QLatin1Char('E');
    case static_cast<unsigned>(LogFlag::warning): return QLatin1Char('W');
    case static_cast<unsigned>(LogFlag::info): return QLatin1Char('I');
    case static_cast<unsigned>(LogFlag::debug): return QLatin1Char('D');
    case static_cast<unsigned>(LogFlag::verbose): return QLatin1Char('V');
    default: return QLatin1Char('?');
    }
}

QString BaseLogFormatter::fileNameFor(const QString& file)
{
    // A leading dot is no extension, hence the test for > 0: "/a/.profile" gives ".profile",
    // "/a/Store.test.cpp" gives "Store.test", and a name without a dot (-1) stays whole.
    const QString last = file.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.left(dot) : last;
}

QString BaseLogFormatter::formatTimestamp(Platform::Timestamp time)
{
    const Platform::UtcComponents utc = time.utcComponents();
    // A four-digit year gives 31 characters plus the terminator. The microseconds are padded to
    // six digits, so 42 is written as 000042.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%06d+0000", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second, utc.microsecond);
    return QString::fromLatin1(buffer);
}

QString LogFormatter::format(const Platform::LogRecord& record) const
{
    return QLatin1Char('[') + letterFor(record.flag) + QStringLiteral("] ") + formatTimestamp(record.timestamp) +
           QStringLiteral(" [") + fileNameFor(record.file) + QLatin1Char('#') + QString::number(record.line) +
           QStringLiteral("]: ") + record.message;
}

QString OSLogFormatter::format(const Platform::LogRecord& record) const
{
    return QLatin1Char('[') + letterFor(record.flag) + QStringLiteral("] [") + fileNameFor(record.file) +
           QLatin1Char('#') + QString::number(record.line) + QStringLiteral("]: ") + record.message;
}

}  // namespace Velmora

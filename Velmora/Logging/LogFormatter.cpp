#include "LogFormatter.h"

#include <cstdio>
#include <ctime>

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
    const QString last = file.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.left(dot) : last;
}

QString BaseLogFormatter::formatTimestamp(Platform::Timestamp time)
{
    const std::int64_t us = time.microsecondsSince1970();
    std::time_t seconds = static_cast<std::time_t>(us / 1000000);
    std::int64_t fraction = us % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        seconds -= 1;
    }
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%06lld+0000", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(fraction));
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

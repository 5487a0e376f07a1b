#pragma once

#include "Platform/Log/LogRecord.h"

namespace Velmora {

// Shared parts of the line formats: the level letter, the file name and the
// time stamp "yyyy-MM-dd HH:mm:ss:SSSSSSZ", always UTC and Gregorian.
class BaseLogFormatter : public Platform::LogFormatter {
public:
    static QChar letterFor(unsigned flag);
    // The last path component without its extension: "/a/AppManager.swift" gives "AppManager".
    static QString fileNameFor(const QString& file);
    static QString formatTimestamp(Platform::Timestamp time);
};

// "[I] 2024-05-01 08:15:02:123456+0000 [AppManager#124]: message"
class LogFormatter : public BaseLogFormatter {
public:
    QString format(const Platform::LogRecord& record) const override;
};

// "[I] [AppManager#124]: message"; the system log keeps its own time.
class OSLogFormatter : public BaseLogFormatter {
public:
    QString format(const Platform::LogRecord& record) const override;
};

}  // namespace Velmora

#pragma once

#include "LogLevel.h"

#include "Platform/Log/FileLogger.h"
#include "Platform/Log/LogRegistry.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <type_traits>

namespace Velmora {

namespace detail {
template <typename Message>
QString buildMessage(Message&& message)
{
    if constexpr (std::is_invocable_v<Message>) {
        return QString(std::forward<Message>(message)());
    } else {
        return QString(std::forward<Message>(message));
    }
}

void writeRecord(unsigned flag, QString message, int context, const QString& file, const QString& function,
                 std::uint64_t line, const QVariant& tag, bool asynchronous, Platform::LogRegistry& registry);

inline bool flagEnabled(Platform::LogFlag flag, const Platform::LogRegistry& registry)
{
    return (registry.dynamicLevel() & Platform::maskOf(flag)) != 0;
}
}  // namespace detail

// Writes one record. `message` is text or a callable returning text; a
// callable runs only when the level passes. The text is written literally.
template <typename Message>
void log(LogLevel level, Message&& message, int context, const QString& file, const QString& function,
         std::uint64_t line, const QVariant& tag, bool asynchronous,
         Platform::LogRegistry& registry = Platform::LogRegistry::shared())
{
    const Platform::LogFlag flag = logFlagFor(level);
    if (!detail::flagEnabled(flag, registry)) return;
    detail::writeRecord(Platform::maskOf(flag), detail::buildMessage(std::forward<Message>(message)), context, file,
                        function, line, tag, asynchronous, registry);
}

// Writes an error record when `condition()` is false; never stops the program.
template <typename Condition, typename Message>
void logAssert(Condition&& condition, Message&& message, int context, const QString& file, const QString& function,
               std::uint64_t line, const QVariant& tag, bool asynchronous,
               Platform::LogRegistry& registry = Platform::LogRegistry::shared())
{
    if (std::forward<Condition>(condition)()) return;
    log(LogLevel::error, std::forward<Message>(message), context, file, function, line, tag, asynchronous, registry);
}

template <typename Message>
void logAssertFail(Message&& message, int context, const QString& file, const QString& function, std::uint64_t line,
                   const QVariant& tag, bool asynchronous,
                   Platform::LogRegistry& registry = Platform::LogRegistry::shared())
{
    log(LogLevel::error, std::forward<Message>(message), context, file, function, line, tag, asynchronous, registry);
}

// An info record "[<file name>:<line>] <function>", located in this file.
void logTrace(const QString& filename, const QString& function, std::uint64_t line);
// The trace message shared by the trace helpers.
QString traceMessage(const QString& filename, const QString& function, std::uint64_t line);

class Logging {
public:
    static void setupLoggerInDirectory(const std::optional<QString>& shareLogDirectory, bool isDebug, bool doNotReuseLogFiles);
    static void setupLoggerInAppGroup(const QString& appGroupIdentifier, bool isDebug, bool doNotReuseLogFiles);

    static QStringList sortedLogFilePaths();
    static QList<Platform::LogFileInfo> sortedLogFileInfos();
    static std::optional<QString> currentLogFilePath();

    // Where the file log goes when no folder is given.
    static QString defaultLogsDirectory();
};

}  // namespace Velmora

#pragma once

#include "Velmora/Logging/LogExcerpt.h"
#include "Velmora/Logging/Logging.h"

#include <source_location>

namespace ZarnKit {

using Velmora::LogLevel;
// A server's text in a log line goes through this: one line, bounded.
using Velmora::logExcerpt;

// Optional parts of a log call.
struct LogOptions {
    int context = 0;
    QVariant tag;
    bool asynchronous = false;
};

// Writes one line at the caller's location. `message` is text or a callable
// returning text; a callable runs only when the level passes.
template <typename Message>
void clog(LogLevel level, Message&& message, LogOptions options = {},
          std::source_location location = std::source_location::current())
{
    Velmora::log(level, std::forward<Message>(message), options.context, QString::fromUtf8(location.file_name()),
                 QString::fromUtf8(location.function_name()), location.line(), options.tag, options.asynchronous);
}

// The same with an explicit location.
template <typename Message>
void clogAt(LogLevel level, Message&& message, const QString& file, const QString& function, std::uint64_t line,
            LogOptions options = {})
{
    Velmora::log(level, std::forward<Message>(message), options.context, file, function, line, options.tag,
                 options.asynchronous);
}

// An info line "[<file name>:<line>] <function>", located in the logging facade.
void clogTrace(const QString& filename, const QString& function, std::uint64_t line);

// An error line when `condition()` is false; the program goes on.
template <typename Condition, typename Message>
void clogAssert(Condition&& condition, Message&& message, LogOptions options = {},
                std::source_location location = std::source_location::current())
{
    Velmora::logAssert(std::forward<Condition>(condition), std::forward<Message>(message), options.context,
                       QString::fromUtf8(location.file_name()), QString::fromUtf8(location.function_name()),
                       location.line(), options.tag, options.asynchronous);
}

// Always an error line; the program goes on.
template <typename Message>
void clogAssertFail(Message&& message, LogOptions options = {},
                    std::source_location location = std::source_location::current())
{
    Velmora::logAssertFail(std::forward<Message>(message), options.context, QString::fromUtf8(location.file_name()),
                           QString::fromUtf8(location.function_name()), location.line(), options.tag,
                           options.asynchronous);
}

}  // namespace ZarnKit

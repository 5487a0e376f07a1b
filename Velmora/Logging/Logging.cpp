/*
 * Completes log records, connects the sinks that receive them and lists the files they are kept
 * in. The log() template filters by level first and hands what passes to writeRecord(), which
 * bounds and stamps the record for the registry. Setup chooses a folder, registers the file
 * logger, adds the system log in debug mode and then releases the early records. The file queries
 * look only at the first registered sink, so the file logger has to be registered before others.
 */
#include "Logging.h"

#include "LogExcerpt.h"
#include "LogFormatter.h"

#include "Platform/AppPaths.h"
#include "Platform/FileSystemError.h"
#include "Platform/PrivateFolder.h"
#include "Platform/Log/EarlyLogRecords.h"
#include "Platform/Log/SystemLogSink.h"
#include "Platform/Log/UnwritableLogFolder.h"

#include <QFileInfo>

#include <cstdio>

namespace Velmora {

namespace detail {
void writeRecord(unsigned flag, QString message, int context, const QString& file, const QString& function,
                 std::uint64_t line, const QVariant& tag, bool asynchronous, Platform::LogRegistry& registry)
{
    Platform::LogRecord record;
    record.message = boundedLogRecord(std::move(message));
    record.flag = flag;
    record.context = context;
    record.file = file;
    record.function = function;
    record.line = line;
    record.tag = tag;
    // Taken in the calling code, so an asynchronous record carries the time it was logged, not the
    // time a sink got to it.
    record.timestamp = Platform::Timestamp::now();
    registry.log(std::move(record), asynchronous);
}
}  // namespace detail

QString traceMessage(const QString& filename, const QString& function, std::uint64_t line)
{
    // "/a/Main.cpp", "run()" and 12 give "[Main.cpp:12] run()". Unlike the formatters' file name,
    // this one keeps its extension.
    return QLatin1Char('[') + filename.section(QLatin1Char('/'), -1) + QLatin1Char(':') + QString::number(line) +
           QStringLiteral("] ") + function;
}

void logTrace(const QString& filename, const QString& function, std::uint64_t line)
{
    // The callable runs inside log() or not at all, so capturing the parameters by reference is
    // enough. The text is not built when info is masked out.
    log(LogLevel::info, [&] { return traceMessage(filename, function, line); }, 0, QStringLiteral("Logging"),
        QStringLiteral("logTrace(filename:function:line:)"), __LINE__, QVariant(), false);
}

QString Logging::defaultLogsDirectory()
{
    return Platform::AppPaths::cachesFolder() + QStringLiteral("/Logs");
}

void Logging::setupLoggerInDirectory(const std::optional<QString>& shareLogDirectory, bool isDebug, bool doNotReuseLogFiles)
{
    // The lines say what the user did: the folder is the user's alone, its files 0600.
    QString directory;
    // An empty path counts as no folder given and leads to the default one.
    if (shareLogDirectory && !shareLogDirectory->isEmpty()) {
        directory = *shareLogDirectory;
        QString failure;
        try {
            Platform::makePrivateFolder(directory);
        } catch (const Platform::FileSystemError& error) {
            failure = error.reason();
            std::printf("Couldn't create log directory: %s\n", qPrintable(failure));
            std::fflush(stdout);
        }
        // Existence decides here, not the exception: a folder that is there is used even when
        // makePrivateFolder() threw.
        if (!QFileInfo::exists(directory)) {
            Platform::reportUnwritableLogFolder(directory, failure);
            // Without a file log the lines written so far go nowhere either.
            Platform::releaseEarlyLogRecords();
            return;
        }
    } else {
        directory = defaultLogsDirectory();
        try {
            Platform::makePrivateFolder(directory);
        } catch (const Platform::FileSystemError&) {
            // The file logger then has no file to write to.
        }
    }

    // Made absolute once, so a relative folder no longer depends on the working directory after
    // this.
    auto manager = std::make_shared<Platform::LogFileManager>(QFileInfo(directory).absoluteFilePath());
    Platform::FileLoggerOptions options;
    // 604800 seconds are 7 * 24 * 3600, one week; the size below is 5 * 1024 * 1024.
    options.rollingFrequencySeconds = 604800;
    options.maximumFileSize = 5242880;
    options.maximumNumberOfLogFiles = 10;
    options.doNotReuseLogFiles = doNotReuseLogFiles;
    auto fileLogger = std::make_shared<Platform::FileLogger>(manager, options, std::make_unique<LogFormatter>());

    auto& registry = Platform::LogRegistry::shared();
    if (isDebug) {
        // Registered ahead of the system log, because sortedLogFileInfos() takes the first sink
        // for the file logger. The folder line that follows is logged between the two
        // registrations, so this setup brings it to the file only.
        registry.add(fileLogger, Platform::kLogMaskAll);
        log(LogLevel::debug, [&] { return QStringLiteral("Log directory: ") + manager->logsDirectory(); }, 0,
            QStringLiteral("Logging"), QStringLiteral("setupLogger(shareLogDirectory:isDebug:doNotReuseLogFiles:)"),
            __LINE__, QVariant(), false);
        auto systemLog = Platform::SystemLogSink::shared();
        // The formatter is in place before the sink is registered, so records that arrive through
        // this registration already have the short layout.
        systemLog->setFormatter(std::make_unique<OSLogFormatter>());
        registry.add(systemLog, Platform::kLogMaskAll);
    } else {
        registry.add(fileLogger, Platform::kLogMaskErrorWarningInfo);
    }
    // What was logged before (a settings file set aside while it was read)
    // reaches the log now.
    Platform::releaseEarlyLogRecords();
}

void Logging::setupLoggerInAppGroup(const QString& appGroupIdentifier, bool isDebug, bool doNotReuseLogFiles)
{
    const QString container = Platform::AppPaths::groupContainer(appGroupIdentifier);
    // Without a container for the group, the log goes to the default folder instead of failing.
    if (container.isEmpty()) {
        setupLoggerInDirectory(std::optional<QString>(), isDebug, doNotReuseLogFiles);
        return;
    }
    setupLoggerInDirectory(std::optional<QString>(container + QStringLiteral("/logs/")), isDebug, doNotReuseLogFiles);
}

QList<Platform::LogFileInfo> Logging::sortedLogFileInfos()
{
    const auto sinks = Platform::LogRegistry::shared().sinks();
    if (sinks.empty()) return {};
    // The cast gives null when the first sink is of another kind. The caller then gets an empty
    // list, as it does when no sink is registered.
    auto fileLogger = std::dynamic_pointer_cast<Platform::FileLogger>(sinks.front());
    if (!fileLogger) return {};
    return fileLogger->fileManager()->sortedLogFileInfos();
}

QStringList Logging::sortedLogFilePaths()
{
    QStringList paths;
    for (const auto& info : sortedLogFileInfos()) paths.push_back(info.filePath);
    return paths;
}

std::optional<QString> Logging::currentLogFilePath()
{
    const QStringList paths = sortedLogFilePaths();
    // No files gives no path. Otherwise the first entry is returned, which relies on the file
    // manager listing the current file first.
    if (paths.isEmpty()) return std::nullopt;
    return paths.front();
}

}  // namespace Velmora

/*
 * Asks the `gio` command for the mailto handler and judges by how its output begins, answering
 * true when the command throws or exits with an error.
 */
#include "MailProgram.h"

#include "CommandRunner.h"
#include "Log/LogRegistry.h"

#include <chrono>

namespace Platform {

QCoro::Task<bool> hasDefaultMailProgram(QProcessEnvironment environment)
{
    // The tool's own words, untranslated.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    CommandResult result;
    try {
        QCoro::Task<CommandResult> running =
            CommandRunner::run(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/mailto")},
                               std::chrono::seconds(5), environment);
        result = co_await std::move(running);
    } catch (const std::exception& error) {
        logPlatformError(QStringLiteral("MailProgram"), QStringLiteral("hasDefaultMailProgram()"),
                         describeException(error));
        co_return true;
    }
    if (result.exitCode != 0) co_return true;
    // Matches the English sentence, which is why the locale is forced to C above; any other output
    // of a successful run means no default.
    co_return result.standardOutput.startsWith("Default application for");
}

}  // namespace Platform

#pragma once

#include "Platform/Error.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace Platform {

struct CommandResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A program that could not start, crashed or ran past its time-out.
class CommandError : public SimpleError {
public:
    explicit CommandError(QString text, bool timedOut = false) : SimpleError(std::move(text)), timedOut_(timedOut) {}
    // The program ran past its time-out (and was killed).
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

// Runs external programs as argument lists, never through a shell, and awaits
// them without blocking the event loop.
class CommandRunner {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // Throws CommandError when `program` cannot start, crashes, or runs past
    // `timeout` (it is then killed). A non-zero exit is not an error here: the
    // caller reads `exitCode`. The program runs in `environment` (by default
    // this process's own).
    static QCoro::Task<CommandResult> run(
        QString program, QStringList arguments, std::chrono::milliseconds timeout = kDefaultTimeout,
        QProcessEnvironment environment = QProcessEnvironment(QProcessEnvironment::InheritFromParent));
};

}  // namespace Platform

#pragma once

#include "Error.h"

namespace Platform {

// A file operation that failed: what was tried, on which path, and the
// system's reason ("Permission denied", "No space left on device").
class FileSystemError : public Error {
public:
    FileSystemError(QString operation, QString path, QString reason)
        : operation_(std::move(operation)), path_(std::move(path)), reason_(std::move(reason))
    {
    }

    QString operation() const { return operation_; }
    QString path() const { return path_; }
    QString reason() const { return reason_; }

    // "Could not <operation> <path>: <reason>"
    QString describe() const override;

private:
    QString operation_;
    QString path_;
    QString reason_;
};

// The system's text for an errno value ("No space left on device").
QString systemErrorText(int error);

}  // namespace Platform

#pragma once

#include "Platform/Timestamp.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Platform {

struct LogFileInfo {
    QString filePath;
    QString fileName;
    Timestamp creationDate;
    qint64 fileSize = 0;
};

// The folder of the rolling log files. A file's creation time is part of its
// name ("zarn-2024-05-01--08-15-02-123456.log", UTC), which keeps the order
// stable whatever the file system records.
class LogFileManager {
public:
    explicit LogFileManager(QString logsDirectory);

    QString logsDirectory() const { return directory_; }

    // Newest first.
    QList<LogFileInfo> sortedLogFileInfos() const;
    QStringList sortedLogFilePaths() const;

    // Creates an empty file named after `now`; empty when it cannot be created.
    QString createNewLogFile(Timestamp now) const;
    // Deletes the oldest files beyond `maximumNumberOfFiles`.
    void deleteOldLogFiles(int maximumNumberOfFiles) const;

    static std::optional<Timestamp> creationDateFromFileName(const QString& fileName);

private:
    QString directory_;
};

}  // namespace Platform

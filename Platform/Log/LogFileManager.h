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
// name ("zarn-2024-05-01--08-15-02-123456.log", UTC), and the names sort in
// the order the files were created: a new file is named at least one
// microsecond after the newest one, also when the clock was set back. So the
// order survives a restart and never depends on what the file system records.
class LogFileManager {
public:
    explicit LogFileManager(QString logsDirectory);

    QString logsDirectory() const { return directory_; }

    // Newest first.
    QList<LogFileInfo> sortedLogFileInfos() const;
    QStringList sortedLogFilePaths() const;

    // Creates an empty file of mode 0600 named after `now`, or just after the
    // newest file when that is not earlier; empty when it cannot be created.
    QString createNewLogFile(Timestamp now) const;
    // Deletes the oldest files beyond `maximumNumberOfFiles`, never `keptPath` (the
    // file being written), which counts as one of those kept.
    void deleteOldLogFiles(int maximumNumberOfFiles, const QString& keptPath = {}) const;

    static std::optional<Timestamp> creationDateFromFileName(const QString& fileName);

private:
    QString directory_;
};

}  // namespace Platform

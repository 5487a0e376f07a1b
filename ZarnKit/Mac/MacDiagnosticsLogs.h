#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>

namespace ZarnKit {

// The diagnostics report a user can send in: a short header and the tails of
// the two newest log files, as one UTF-8 text file.
//
// Reports hold log lines, so they go to a private folder of the program's
// caches ("diagnostics", mode 0700) as files of mode 0600, never to the shared
// temporary folder. Each export removes earlier reports that are both older
// than an hour and beyond the five newest; a report that a save dialog may
// still be showing is never among them.
class MacDiagnosticsLogs {
public:
    MacDiagnosticsLogs() = delete;

    // Of each exported log file only its last bytes are taken.
    static constexpr qint64 kTailByteLimit = 524288;
    static constexpr int kKeptNewestReports = 5;
    static constexpr std::int64_t kKeptReportAgeSeconds = 3600;

    // Flushes the log, reads the tails of the two newest log files (older
    // first) and writes the report atomically under a new name. Returns the
    // report's file URL. Throws Platform::FileSystemError when a log file
    // cannot be read (nothing is written then), or when the folder or the
    // report cannot be made (nothing is left behind).
    static QUrl exportDiagnostics();

    // The folder of the reports: "diagnostics" in the program's caches.
    static QString diagnosticsFolder();
    // "Zarn-Mac-logs-<UUID>.txt" with the UUID in upper case.
    static bool isReportFileName(const QString& fileName);
};

}  // namespace ZarnKit

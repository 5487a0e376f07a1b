#pragma once

#include <QByteArray>
#include <QString>

namespace Zarn {

// The exported diagnostics as the save dialog hands them on: the report's
// bytes, unchanged, saved as plain text.
struct LogExportDocument {
    // The name the save dialog proposes, and the suffix it adds.
    static QString proposedName() { return QStringLiteral("Zarn-Mac-logs"); }
    static QString fileSuffix() { return QStringLiteral("txt"); }
    static QString mimeType() { return QStringLiteral("text/plain"); }

    QByteArray data;

    // The whole file at `path`. Only a regular file is read: a link or any
    // other kind of file throws Platform::FileSystemError, as does a read
    // that fails.
    static LogExportDocument read(const QString& path);
    // Writes exactly `data` to `path`, whole or not at all. Throws
    // Platform::FileSystemError.
    void write(const QString& path) const;

    friend bool operator==(const LogExportDocument&, const LogExportDocument&) = default;
};

}  // namespace Zarn

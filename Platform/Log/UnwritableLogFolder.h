#pragma once

#include <QString>

#include <optional>

namespace Platform {

// A log folder that cannot take a log file, and why.
struct UnwritableLogFolder {
    QString folder;
    QString reason;
};

// The first report of a run says so on standard error (the log cannot) and is
// kept for the diagnostics pane; later reports change nothing.
void reportUnwritableLogFolder(const QString& folder, const QString& reason);
// The report kept, if any.
std::optional<UnwritableLogFolder> unwritableLogFolder();

}  // namespace Platform

#pragma once

#include <QString>

#include <optional>

namespace Platform {

// An update that was gone back from after the switch: written beside the
// installation by the way back, read once by the previous version's updater,
// which tells the user.
struct FailedUpdateRecord {
    enum class Cause {
        exited,       // the new version ended before it reported
        notReported,  // it did not report in time
        notStarted,   // it could not be started
        interrupted,  // the finisher was ended (a logout) before it reported
    };

    QString version;         // as compared
    QString displayVersion;  // as shown
    Cause cause = Cause::interrupted;
    QString detail;          // for the log and the window's reason

    // "<parent>/.<name>.update-failed".
    static QString pathFor(const QString& root);
    // Writes it (replacing one there); false when it cannot.
    bool write(const QString& root) const;
    // The record of `root`, removed as it is read.
    static std::optional<FailedUpdateRecord> take(const QString& root);
    static bool exists(const QString& root);
};

}  // namespace Platform

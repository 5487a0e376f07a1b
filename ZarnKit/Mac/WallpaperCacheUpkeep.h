#pragma once

#include "DesktopWallpaperApplying.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ZarnKit {

// Keeps the downloaded pictures (the download service's cache folder) within
// a size budget. After each change that set a picture, the pictures that no
// display shows now (as the desktop reads them back) and that no recent
// history entry names are removed, the oldest first, until the folder fits
// its budget; the picture just set always stays. Only finished cache files
// are pruned, never one still being downloaded or a file of another name;
// when a screen's picture cannot be read, no picture is removed. The partial
// files that interrupted downloads left behind are removed each time
// (PartialDownloads). A history entry whose picture went downloads it again
// when it is set again.
//
// Runs inside the change, before the apply coordinator takes the next one,
// so no other change's file can be removed while it is in use.
class WallpaperCacheUpkeep {
public:
    static constexpr qint64 kDefaultBudget = 500LL * 1024 * 1024;
    // The newest history entries whose pictures stay.
    static constexpr qsizetype kKeptHistoryEntries = 10;

    // The cached files of the newest history entries (those that exist).
    using RecentFiles = std::function<QStringList()>;

    WallpaperCacheUpkeep(qint64 budget, RecentFiles recentFiles);

    // After `appliedFile` was set through `desktop`. Never throws; a failure
    // is logged.
    QCoro::Task<> afterApply(std::shared_ptr<DesktopWallpaperApplying> desktop, QString appliedFile) const;

    // Removes cache files of `folder`, the oldest modification first and never
    // one of `kept`, until the folder's cache files add up to at most `budget`
    // bytes or only kept ones are left. Returns the removed paths.
    static QStringList prune(const QString& folder, qint64 budget, const QStringList& kept);

private:
    qint64 budget_;
    RecentFiles recentFiles_;
};

}  // namespace ZarnKit

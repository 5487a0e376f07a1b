/*
 * Trims the folder of downloaded wallpapers after a picture was set. afterApply gathers the paths
 * to spare from the recent history, the file just applied and the desktop's answer, then hands the
 * disk work to a pool thread, where partial downloads go first and prune follows. prune measures
 * the finished downloads and passes the unspared ones to the oldest-first removal. The removed
 * paths come back to the coroutine, which logs their number.
 */
#include "WallpaperCacheUpkeep.h"

#include "PartialDownloads.h"
#include "WallpaperDownloadService.h"

#include "ZarnKit/Logging.h"

#include "Platform/Error.h"
#include "Platform/OldestFirstPruning.h"
#include "Platform/WorkerTask.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace ZarnKit {

namespace {

// A finished download's name (see WallpaperDownloadService::cacheFileName);
// files in flight have hidden names.
bool isCacheFileName(const QString& name)
{
    // 64 lowercase hex digits, a dot and 1 to 10 letters or digits: such a name ending in ".jpeg"
    // passes, one without an extension does not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}\\.[A-Za-z0-9]{1,10}$"));
    return pattern.match(name).hasMatch();
}

// The same file under any spelling of its path.
QString normalPath(const QString& path)
{
    const QFileInfo info(path);
    // Empty when the file does not exist; the cleaned absolute path then stands in, so the path
    // can still be compared.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

WallpaperCacheUpkeep::WallpaperCacheUpkeep(qint64 budget, RecentFiles recentFiles)
    : budget_(budget), recentFiles_(std::move(recentFiles))
{
}

QStringList WallpaperCacheUpkeep::prune(const QString& folder, qint64 budget, const QStringList& kept)
{
    QSet<QString> keptPaths;
    for (const QString& path : kept)
        if (!path.isEmpty()) keptPaths.insert(normalPath(path));

    std::vector<Platform::PrunableFile> removable;
    qint64 total = 0;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        if (!isCacheFileName(entry.fileName())) continue;
        // Spared files count too: with a budget of 500 MiB, 450 spared and 100 removable make 550,
        // so removal starts although the removable files alone would fit.
        total += entry.size();
        if (!keptPaths.contains(normalPath(entry.filePath())))
            removable.push_back({entry.filePath(), entry.size(), entry.lastModified()});
    }
    return Platform::removeOldestFirst(std::move(removable), total, budget).removed;
}

QCoro::Task<> WallpaperCacheUpkeep::afterApply(std::shared_ptr<DesktopWallpaperApplying> desktop, QString appliedFile) const
{
    const qint64 budget = budget_;
    QStringList kept = recentFiles_ ? recentFiles_() : QStringList();
    kept << appliedFile;
    QString folder;
    try {
        folder = WallpaperDownloadService::cacheDirectoryURL().toLocalFile();
    } catch (const Platform::Error& error) {
        clog(LogLevel::error, QStringLiteral("Couldn't look after the wallpaper cache: ") + error.describe());
        co_return;
    }

    QCoro::Task<std::optional<QStringList>> reading = desktop->shownPictures();
    const std::optional<QStringList> shown = co_await std::move(reading);
    // Without an answer from the desktop, kept lacks the pictures on screen, so the worker must
    // skip prune.
    if (shown) kept += *shown;

    struct Removed {
        QStringList leftovers;
        QStringList pictures;
    };
    Removed removed;
    try {
        // The lambda holds copies of all it needs, so the worker thread never reads this object's
        // members.
        QCoro::Task<Removed> upkeep = Platform::runOnWorker(QThreadPool::globalInstance(), [folder, budget, kept, shown] {
            // What a crashed download left is never on a screen; a picture is,
            // and while a screen's picture is unknown it may be any of them.
            Removed result{PartialDownloads::removeLeftovers(folder), {}};
            if (shown) result.pictures = prune(folder, budget, kept);
            return result;
        });
        removed = co_await std::move(upkeep);
    } catch (const std::exception& error) {
        // removed is still empty here, so neither count below is logged, even if leftovers were
        // deleted before prune threw.
        clog(LogLevel::error, QStringLiteral("Couldn't look after the wallpaper cache: ") + Platform::describeException(error));
    }
    if (!removed.leftovers.isEmpty())
        clog(LogLevel::info, [&] { return QStringLiteral("Removed %1 partial download(s) left behind").arg(removed.leftovers.size()); });
    if (!removed.pictures.isEmpty())
        clog(LogLevel::debug, [&] { return QStringLiteral("Removed %1 cached wallpaper(s) beyond the cache budget").arg(removed.pictures.size()); });
}

}  // namespace ZarnKit

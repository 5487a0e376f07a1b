#include "FavoriteSyncActor.h"

#include "ZarnKit/Logging.h"

namespace ZarnKit {

FavoriteSyncActor& FavoriteSyncActor::shared()
{
    static FavoriteSyncActor actor;
    return actor;
}

QCoro::Task<> FavoriteSyncActor::performSync()
{
    clog(LogLevel::debug, QStringLiteral("Favorites sync skipped: this build has no favorites store"));
    co_return;
}

QCoro::Task<> FavoriteSyncActor::scheduleSync()
{
    clog(LogLevel::debug, QStringLiteral("Favorites sync skipped: this build has no favorites store"));
    co_return;
}

}  // namespace ZarnKit

#include "DataProvider.h"

#include "FavoriteDataActor.h"

#include "ZarnKit/Storage/Sync/FavoriteSyncState.h"

#include "Velmora/App.h"

#include "Platform/AppPaths.h"
#include "Platform/NotificationCenter.h"

namespace ZarnKit {

namespace {
// A fresh store holds nothing of what the sync anchors say was exchanged with
// the server: the next pass pulls and pushes everything. Its lists changed.
void mainStoreReplaced()
{
    if (const auto env = Velmora::App::shared().env()) FavoriteSyncState(env->sharedUserDefaults()).forgetAll();
    // Queued, also from the main thread: the store's lock is held here.
    Platform::NotificationCenter& center = Platform::NotificationCenter::defaultCenter();
    QMetaObject::invokeMethod(
        &center,
        [&center] { center.post(FavoriteDataActor::favoritesDidChange(), {{FavoriteDataActor::writtenBySyncKey(), false}}); },
        Qt::QueuedConnection);
}
}  // namespace

DataProvider& DataProvider::main()
{
    static DataProvider* provider = new DataProvider(false, QStringLiteral("MainApp"));
    return *provider;
}

DataProvider& DataProvider::preview()
{
    static DataProvider* provider = new DataProvider(true, QStringLiteral("PreviewApp"));
    return *provider;
}

DataProvider& DataProvider::watch()
{
    static DataProvider* provider = new DataProvider(true, QStringLiteral("WatchApp"));
    return *provider;
}

QString DataProvider::mainStorePath()
{
    return Platform::AppPaths::groupContainer(QStringLiteral("group.com.tavelorn.zarn")) + QStringLiteral("/default.store");
}

DataProvider::DataProvider(bool isStoredInMemoryOnly, QString name)
    : name_(std::move(name)),
      container_(isStoredInMemoryOnly ? ModelContainer::inMemory(name_)
                                      : ModelContainer::onDisk(mainStorePath(), &mainStoreReplaced))
{
}

}  // namespace ZarnKit

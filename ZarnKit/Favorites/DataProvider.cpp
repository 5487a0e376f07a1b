#include "DataProvider.h"

#include "Platform/AppPaths.h"
#include "Platform/Error.h"
#include "Platform/Fatal.h"

namespace ZarnKit {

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

DataProvider::DataProvider(bool isStoredInMemoryOnly, QString name) : name_(std::move(name))
{
    try {
        container_ = isStoredInMemoryOnly ? ModelContainer::inMemory(name_) : ModelContainer::onDisk(mainStorePath());
    } catch (const std::exception& error) {
        Platform::fatal(QStringLiteral("Could not create ModelContainer: ") + Platform::describeException(error));
    }
}

}  // namespace ZarnKit

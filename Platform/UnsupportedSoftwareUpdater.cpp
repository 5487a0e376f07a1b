/*
 * Supplies an updater whose start throws an error to show, through a factory that ignores the user
 * driver it is given and makes a new updater for each call.
 */
#include "UnsupportedSoftwareUpdater.h"

#include "Error.h"

namespace Platform {

void UnsupportedSoftwareUpdater::start()
{
    throw SimpleError(QStringLiteral("Checking for updates is not available on this platform yet."));
}

SoftwareUpdaterFactory standardSoftwareUpdaterFactory(UpdateUserDriverFactory)
{
    return [](UpdateUserDriverDelegate&) { return std::make_shared<UnsupportedSoftwareUpdater>(); };
}

}  // namespace Platform

#include "moc_UnsupportedSoftwareUpdater.cpp"

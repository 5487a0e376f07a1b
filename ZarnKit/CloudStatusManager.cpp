/*
 * Sets the status once, when shared() first runs, from whether the keychain then holds a value for
 * the entry.
 */
#include "CloudStatusManager.h"

#include "SettingsEntries.h"

#include "Velmora/PersistStore.h"

namespace ZarnKit {

CloudStatusManager& CloudStatusManager::shared()
{
    static CloudStatusManager manager;
    return manager;
}

CloudStatusManager::CloudStatusManager()
    : iCloudStatusSubject(Velmora::PersistStore::getKeychain(ZarnUserSettingsEntry::userCloudKitID).has_value())
{
}

}  // namespace ZarnKit

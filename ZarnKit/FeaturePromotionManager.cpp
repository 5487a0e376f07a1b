/*
 * Decides which shortcut promotions may still be offered and remembers those already shown.
 * `settingsEntry()` ties each promotion to its own entry, which the checks, the marking and the
 * clearing share. An entry with any valid value counts as shown, whichever build it holds. The
 * promotion for existing users also depends on the build of the first install.
 */
#include "FeaturePromotionManager.h"

#include "Velmora/AppEnv.h"
#include "Velmora/EnvSettingsEntry.h"
#include "Velmora/PersistStore.h"

#include "Platform/NumberText.h"

namespace ZarnKit {

namespace {

using Velmora::PersistStore;

// Builds of installs from before the shortcut existed.
constexpr long long kFirstBuildWithShortcut = 128;

// A decimal integer as the settings hold it (a text).
std::optional<long long> decimalInteger(const QVariant& value)
{
    // A value stored as a number is refused too, and its caller then treats the install build as
    // unknown.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return Platform::decimalInteger(value.toString());
}

bool isShown(FeaturePromotion promotion) { return PersistStore::get(settingsEntry(promotion)).isValid(); }

}  // namespace

ZarnFeaturePromotionEntry settingsEntry(FeaturePromotion promotion)
{
    switch (promotion) {
    case FeaturePromotion::setWallpaperShortcutForExistingUsers:
        return ZarnFeaturePromotionEntry::setWallpaperShortcutForExistingUsers;
    case FeaturePromotion::setWallpaperShortcutDetailPage:
        return ZarnFeaturePromotionEntry::setWallpaperShortcutDetailPage;
    case FeaturePromotion::setWallpaperShortcutFirstInstall:
        return ZarnFeaturePromotionEntry::setWallpaperShortcutFirstInstall;
    }
    return ZarnFeaturePromotionEntry::setWallpaperShortcutDetailPage;
}

QString toRaw(FeaturePromotion promotion) { return toRaw(settingsEntry(promotion)); }

std::optional<FeaturePromotion> featurePromotionFromRaw(QStringView raw)
{
    // The list is written out by hand: a promotion missing from it cannot be read back from its
    // raw text.
    for (const auto promotion :
         {FeaturePromotion::setWallpaperShortcutForExistingUsers, FeaturePromotion::setWallpaperShortcutDetailPage,
          FeaturePromotion::setWallpaperShortcutFirstInstall}) {
        if (raw == toRaw(promotion)) return promotion;
    }
    return std::nullopt;
}

FeaturePromotionManager& FeaturePromotionManager::shared()
{
    static FeaturePromotionManager manager;
    return manager;
}

bool FeaturePromotionManager::hasFeaturePromotion(FeaturePromotion promotion)
{
    switch (promotion) {
    case FeaturePromotion::setWallpaperShortcutDetailPage:
    case FeaturePromotion::setWallpaperShortcutFirstInstall:
        return !isShown(promotion);
    case FeaturePromotion::setWallpaperShortcutForExistingUsers: {
        const auto installBuild = decimalInteger(PersistStore::get(Velmora::EnvSettingsEntry::installBuild));
        // Install build "127" qualifies and "128" does not. A missing or unreadable build gives
        // false, so such an install is not taken for an old one.
        return installBuild && *installBuild < kFirstBuildWithShortcut && !isShown(promotion);
    }
    }
    return false;
}

std::optional<FeaturePromotion> FeaturePromotionManager::homeFeaturePromotion()
{
    if (hasFeaturePromotion(FeaturePromotion::setWallpaperShortcutForExistingUsers))
        return FeaturePromotion::setWallpaperShortcutForExistingUsers;
    return std::nullopt;
}

void FeaturePromotionManager::setFeaturePromotionShown(FeaturePromotion promotion)
{
    PersistStore::set(settingsEntry(promotion), Velmora::AppEnv::build());
}

void FeaturePromotionManager::clearFeaturePromotionShownState(FeaturePromotion promotion)
{
    // With the entry gone the promotion counts as not shown and can be offered again.
    PersistStore::remove(settingsEntry(promotion));
}

}  // namespace ZarnKit

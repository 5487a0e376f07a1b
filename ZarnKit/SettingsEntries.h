/*
 * Names the settings kept on disk and tells the persistent store how to address them. Two
 * enumerations, one for ordinary settings and one for feature promotions, each have a table that
 * pairs every case with its stored text. The PersistStoreEntryTraits specialisations connect these
 * tables to the store: prefix() and key() give the two parts of a name, and fromRaw() turns text
 * back into a case. Code such as ReviewManager then passes the enumerator and need not spell out a
 * key.
 */
#pragma once

#include "Velmora/PersistStoreEntry.h"

#include "Platform/RawEnum.h"

namespace ZarnKit {

// Ordinary settings of the services and the application. The stored names are
// part of the on-disk format and must not change.
enum class ZarnUserSettingsEntry {
    migrationVersion,
    previewAvailable,
    favoriteTooltipShown,
    selectedWallpaperDevice,
    userCloudKitID,
    currentIcon,
    shortcutsFavorites,
    // Activations counted by ReviewManager towards the next prompt; the count goes up to 29 and
    // returns to 0 at the 30th.
    reviewAppActiveCount,
    // When the prompt was last hidden, not when it was shown. The stored text has the same
    // spelling.
    lastReviewPrompTime,
    // Set once the link opener has accepted the review page; its mere presence keeps
    // showReviewPrompt from sending.
    userReviewedTime,
    widgetUpdatingInterval,
    wallpaperDownloadLocation,
    remoteConfig,
    lastSetWallpaperShortcutUrl,
    lastSetWallpaperShortcutWallpaperId,
    lastSetWallpaperShortcutLastRequetId,
    lastSetWallpaperShortcutOptions,
    shortcutBlurEnabled,
    wallpaperDownloadPreference,
    wallpaperViewPreference,
    lastLoginSnapshot,
    preferredLibraryLayout,
    apiBaseUrl,
    zarn3Onboarding,
    onboardingAttribution,
    largestDisplay,
    lastReleaseNotesVersion,
    lastMacReleaseNotesVersion,
    wallpaperDetailGuideShown,
    favoritesLastSyncAt,
    favoritesServerSyncAt,
    favoritesFullUploadAt,
    // The one case here whose stored text differs from its name: it is kept as
    // legacyFavoritesMigration7, so look for that in stored data.
    favoritesMigrationCompleted,
    favoritesRecoveryCompleted,
    exploreLastRefreshDate,
    progressWallpaperOptions,
};

// The stored text is written out and not taken from the enumerator, so a case can be renamed as
// long as its string stays. A new case needs its own pair, and a string used twice would give two
// settings one key.
inline constexpr auto kZarnUserSettingsEntryRawValues = Platform::makeRawValueTable<ZarnUserSettingsEntry>(
    std::pair{ZarnUserSettingsEntry::migrationVersion, "migrationVersion"},
    std::pair{ZarnUserSettingsEntry::previewAvailable, "previewAvailable"},
    std::pair{ZarnUserSettingsEntry::favoriteTooltipShown, "favoriteTooltipShown"},
    std::pair{ZarnUserSettingsEntry::selectedWallpaperDevice, "selectedWallpaperDevice"},
    std::pair{ZarnUserSettingsEntry::userCloudKitID, "userCloudKitID"},
    std::pair{ZarnUserSettingsEntry::currentIcon, "currentIcon"},
    std::pair{ZarnUserSettingsEntry::shortcutsFavorites, "shortcutsFavorites"},
    std::pair{ZarnUserSettingsEntry::reviewAppActiveCount, "reviewAppActiveCount"},
    std::pair{ZarnUserSettingsEntry::lastReviewPrompTime, "lastReviewPrompTime"},
    std::pair{ZarnUserSettingsEntry::userReviewedTime, "userReviewedTime"},
    std::pair{ZarnUserSettingsEntry::widgetUpdatingInterval, "widgetUpdatingInterval"},
    std::pair{ZarnUserSettingsEntry::wallpaperDownloadLocation, "wallpaperDownloadLocation"},
    std::pair{ZarnUserSettingsEntry::remoteConfig, "remoteConfig"},
    std::pair{ZarnUserSettingsEntry::lastSetWallpaperShortcutUrl, "lastSetWallpaperShortcutUrl"},
    std::pair{ZarnUserSettingsEntry::lastSetWallpaperShortcutWallpaperId, "lastSetWallpaperShortcutWallpaperId"},
    std::pair{ZarnUserSettingsEntry::lastSetWallpaperShortcutLastRequetId, "lastSetWallpaperShortcutLastRequetId"},
    std::pair{ZarnUserSettingsEntry::lastSetWallpaperShortcutOptions, "lastSetWallpaperShortcutOptions"},
    std::pair{ZarnUserSettingsEntry::shortcutBlurEnabled, "shortcutBlurEnabled"},
    std::pair{ZarnUserSettingsEntry::wallpaperDownloadPreference, "wallpaperDownloadPreference"},
    std::pair{ZarnUserSettingsEntry::wallpaperViewPreference, "wallpaperViewPreference"},
    std::pair{ZarnUserSettingsEntry::lastLoginSnapshot, "lastLoginSnapshot"},
    std::pair{ZarnUserSettingsEntry::preferredLibraryLayout, "preferredLibraryLayout"},
    std::pair{ZarnUserSettingsEntry::apiBaseUrl, "apiBaseUrl"},
    std::pair{ZarnUserSettingsEntry::zarn3Onboarding, "zarn3Onboarding"},
    std::pair{ZarnUserSettingsEntry::onboardingAttribution, "onboardingAttribution"},
    std::pair{ZarnUserSettingsEntry::largestDisplay, "largestDisplay"},
    std::pair{ZarnUserSettingsEntry::lastReleaseNotesVersion, "lastReleaseNotesVersion"},
    std::pair{ZarnUserSettingsEntry::lastMacReleaseNotesVersion, "lastMacReleaseNotesVersion"},
    std::pair{ZarnUserSettingsEntry::wallpaperDetailGuideShown, "wallpaperDetailGuideShown"},
    std::pair{ZarnUserSettingsEntry::favoritesLastSyncAt, "favoritesLastSyncAt"},
    std::pair{ZarnUserSettingsEntry::favoritesServerSyncAt, "favoritesServerSyncAt"},
    std::pair{ZarnUserSettingsEntry::favoritesFullUploadAt, "favoritesFullUploadAt"},
    std::pair{ZarnUserSettingsEntry::favoritesMigrationCompleted, "legacyFavoritesMigration7"},
    std::pair{ZarnUserSettingsEntry::favoritesRecoveryCompleted, "favoritesRecoveryCompleted"},
    std::pair{ZarnUserSettingsEntry::exploreLastRefreshDate, "exploreLastRefreshDate"},
    std::pair{ZarnUserSettingsEntry::progressWallpaperOptions, "progressWallpaperOptions"});

inline QString toRaw(ZarnUserSettingsEntry entry) { return kZarnUserSettingsEntryRawValues.toRaw(entry); }

// Shown-state of the feature promotions: the build at which each was shown.
enum class ZarnFeaturePromotionEntry {
    setWallpaperShortcutForExistingUsers,
    setWallpaperShortcutDetailPage,
    setWallpaperShortcutFirstInstall,
};

// Its strings may repeat ones from the settings table, because the two kinds have separate
// prefixes.
inline constexpr auto kZarnFeaturePromotionEntryRawValues = Platform::makeRawValueTable<ZarnFeaturePromotionEntry>(
    std::pair{ZarnFeaturePromotionEntry::setWallpaperShortcutForExistingUsers, "setWallpaperShortcutForExistingUsers"},
    std::pair{ZarnFeaturePromotionEntry::setWallpaperShortcutDetailPage, "setWallpaperShortcutDetailPage"},
    std::pair{ZarnFeaturePromotionEntry::setWallpaperShortcutFirstInstall, "setWallpaperShortcutFirstInstall"});

inline QString toRaw(ZarnFeaturePromotionEntry entry) { return kZarnFeaturePromotionEntryRawValues.toRaw(entry); }

}  // namespace ZarnKit

namespace Velmora {

// Must be declared before code uses the store with this enumeration, as C++ requires a
// specialisation to precede the first use that would instantiate the template.
template <>
struct PersistStoreEntryTraits<ZarnKit::ZarnUserSettingsEntry> {
    // Returns a reference to one string for the whole process, so an assignment through it changes
    // the prefix for later callers as well.
    static QString& prefix()
    {
        static QString value = QStringLiteral("$zarn_");
        return value;
    }
    // Gives the bare text: currentIcon yields "currentIcon", while "$zarn_" comes from prefix().
    static QString key(ZarnKit::ZarnUserSettingsEntry entry) { return ZarnKit::toRaw(entry); }
    // Expects text without the prefix; "$zarn_currentIcon" matches no case.
    static std::optional<ZarnKit::ZarnUserSettingsEntry> fromRaw(QStringView raw)
    {
        return ZarnKit::kZarnUserSettingsEntryRawValues.fromRaw(raw);
    }
};

template <>
struct PersistStoreEntryTraits<ZarnKit::ZarnFeaturePromotionEntry> {
    // This text itself begins with "$zarn_", so a search by the settings prefix also matches
    // promotions. What then remains, such as feature_promotion_setWallpaperShortcutDetailPage, is
    // no case of ZarnUserSettingsEntry.
    static QString& prefix()
    {
        static QString value = QStringLiteral("$zarn_feature_promotion_");
        return value;
    }
    static QString key(ZarnKit::ZarnFeaturePromotionEntry entry) { return ZarnKit::toRaw(entry); }
    static std::optional<ZarnKit::ZarnFeaturePromotionEntry> fromRaw(QStringView raw)
    {
        return ZarnKit::kZarnFeaturePromotionEntryRawValues.fromRaw(raw);
    }
};

}  // namespace Velmora

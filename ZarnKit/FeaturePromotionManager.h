#pragma once

#include "SettingsEntries.h"

#include <optional>

namespace ZarnKit {

// Feature promotions, all about the set-wallpaper shortcut.
enum class FeaturePromotion {
    setWallpaperShortcutForExistingUsers,
    setWallpaperShortcutDetailPage,
    setWallpaperShortcutFirstInstall,
};

// Raw values equal the case names, as do those of the settings entries.
QString toRaw(FeaturePromotion promotion);
std::optional<FeaturePromotion> featurePromotionFromRaw(QStringView raw);

// The settings entry that records when the promotion was shown.
ZarnFeaturePromotionEntry settingsEntry(FeaturePromotion promotion);

// Which promotions were shown: each stores the build it was shown at.
class FeaturePromotionManager {
public:
    static FeaturePromotionManager& shared();
    virtual ~FeaturePromotionManager() = default;

    virtual bool hasFeaturePromotion(FeaturePromotion promotion);
    virtual std::optional<FeaturePromotion> homeFeaturePromotion();
    virtual void setFeaturePromotionShown(FeaturePromotion promotion);
    virtual void clearFeaturePromotionShownState(FeaturePromotion promotion);

protected:
    FeaturePromotionManager() = default;
};

}  // namespace ZarnKit

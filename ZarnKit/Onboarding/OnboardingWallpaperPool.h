#pragma once

#include "OnboardingIntent.h"

#include "ZarnKit/API/ZarnCollection.h"

#include <QList>

namespace ZarnKit {

// Picks the wallpapers of a collection that onboarding can show for an intent.
struct OnboardingWallpaperPool {
    OnboardingWallpaperPool() = delete;

    // In the collection's order, the first of each id, with a web thumbnail
    // and, for live, a live-photo identifier and a web video address.
    static QList<ZarnCollectionWallpaper> wallpapers(const ZarnCollection& collection, OnboardingIntent intent);
};

}  // namespace ZarnKit

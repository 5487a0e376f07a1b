#include "OnboardingWallpaperPool.h"

#include <QSet>
#include <QUrl>

namespace ZarnKit {

namespace {
// An address with a host and the scheme exactly "https" or "http". QUrl
// lower-cases schemes, so the scheme is compared on the raw text.
bool isWebAddress(const QString& text)
{
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QStringView scheme = QStringView(text).left(colon);
    return colon > 0 && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool isUsable(const ZarnCollectionWallpaper& wallpaper, OnboardingIntent intent)
{
    if (!isWebAddress(wallpaper.mediumThumbnail)) return false;
    if (intent != OnboardingIntent::live) return true;
    return wallpaper.identifier && !wallpaper.identifier->isEmpty() && wallpaper.livePhotoVideo
        && isWebAddress(*wallpaper.livePhotoVideo);
}
}  // namespace

QList<ZarnCollectionWallpaper> OnboardingWallpaperPool::wallpapers(const ZarnCollection& collection,
                                                                   OnboardingIntent intent)
{
    QList<ZarnCollectionWallpaper> kept;
    QSet<qint64> seen;
    for (const ZarnCollectionWallpaper& wallpaper : collection.wallpapers) {
        if (!isUsable(wallpaper, intent) || seen.contains(wallpaper.id)) continue;
        seen.insert(wallpaper.id);
        kept.push_back(wallpaper);
    }
    return kept;
}

}  // namespace ZarnKit

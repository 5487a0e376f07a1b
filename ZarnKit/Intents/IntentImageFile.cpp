#include "IntentImageFile.h"

#include "Downloader.h"
#include "IntentsError.h"

#include <QFile>

namespace ZarnKit {

namespace {
const QString kOrigin = QStringLiteral("IntentExtension");

// The whole file, removed afterwards; nothing when it cannot be read in full.
std::optional<QByteArray> takeFile(const QString& path)
{
    QFile file(path);
    std::optional<QByteArray> data;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError && bytes.size() == file.size()) data = bytes;
        file.close();
    }
    QFile::remove(path);
    return data;
}
}  // namespace

QCoro::Task<IntentFile> IntentImageFile::run(IntentImageFile step)
{
    const QString id = QString::number(step.wallpaperId);
    ZarnAnalytics::Properties withId = step.metadata;
    withId.insert(QStringLiteral("id"), id);
    // Today's action has no metadata of its own and reports the id for both failures.
    const ZarnAnalytics::Properties urlFailureMetadata = step.handler == Handler::today ? withId : step.metadata;

    // The device text wins whenever it is there, even when it is no usable address.
    const QString text = step.deviceImageUrl.value_or(step.imageUrl);
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !Downloader::isDownloadable(url)) {
        ZarnAnalytics::logWallpaperShortcutIntentFailed(step.eventName, QStringLiteral("missingWallpaper"), urlFailureMetadata);
        throw IntentsError::missingWallpaper();
    }

    const std::optional<QString> path = co_await Downloader::downloadImageAsync(url, step.wallpaperId, kOrigin);
    const std::optional<QByteArray> data = path ? takeFile(*path) : std::nullopt;
    if (!data) {
        ZarnAnalytics::logWallpaperShortcutIntentFailed(step.eventName, QStringLiteral("downloadFailed"), withId);
        throw IntentsError::downloadFailed();
    }
    IntentFile file{.data = *data, .fileName = id + QStringLiteral(".jpg"), .contentType = IntentFile::kJPEGContentType};
    co_return file;
}

}  // namespace ZarnKit

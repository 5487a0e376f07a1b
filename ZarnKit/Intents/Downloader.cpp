/*
 * Turns an address into a picture file in the caches folder. The address is checked first, then
 * the folder is created, and only then does the transfer start. A refused address, a folder that
 * cannot be made and a Platform::Error from the transfer all end as one log line and an empty
 * result.
 */
#include "Downloader.h"

#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/ImageFileDownload.h"

#include "Platform/AppPaths.h"

#include <QDir>

namespace ZarnKit {

namespace {
void logFailure(qint64 wallpaperId, const QString& origin, const QString& reason)
{
    clog(LogLevel::error, [&] {
        return QStringLiteral("Download of wallpaper %1 for %2 failed: %3").arg(QString::number(wallpaperId), origin, reason);
    });
}
}  // namespace

bool Downloader::isDownloadable(const QUrl& url)
{
    const QString scheme = url.scheme();  // lower case: QUrl folds schemes
    // An address with a scheme but no host, such as "http:/a.jpg", is refused by the last test.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QCoro::Task<std::optional<QString>> Downloader::downloadImageAsync(QUrl url, qint64 wallpaperId, QString origin)
{
    if (!isDownloadable(url)) {
        logFailure(wallpaperId, origin, QStringLiteral("not an http or https address"));
        co_return std::nullopt;
    }
    const QString folder = Platform::AppPaths::cachesFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        logFailure(wallpaperId, origin, QStringLiteral("cannot create ") + folder);
        co_return std::nullopt;
    }
    try {
        QCoro::Task<std::unique_ptr<ImageFileDownload>> fetching = ImageFileDownload::fetch(
            {.session = HTTPSession::shared().manager(), .url = url, .folder = folder, .checkAnswer = &ImageFileDownload::requireImageAnswer});
        const std::unique_ptr<ImageFileDownload> downloaded = co_await std::move(fetching);
        // The caller reads the file and removes it.
        co_return downloaded->keep();
    } catch (const Platform::Error& error) {
        // Control falls through to the empty result, so the reason reaches the log but not the
        // caller.
        logFailure(wallpaperId, origin, error.describe());
    }
    co_return std::nullopt;
}

}  // namespace ZarnKit

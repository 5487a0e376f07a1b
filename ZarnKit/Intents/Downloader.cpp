#include "Downloader.h"

#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/Logging.h"

#include "Platform/AppPaths.h"

#include <QDir>
#include <QTemporaryFile>

namespace ZarnKit {

namespace {
void logFailure(qint64 wallpaperId, const QString& origin, const QString& reason)
{
    clog(LogLevel::error, [&] {
        return QStringLiteral("Download of wallpaper %1 for %2 failed: %3").arg(QString::number(wallpaperId), origin, reason);
    });
}

// The body in a new file of `folder`; its path, or the reason it could not be written.
std::optional<QString> writeDownload(const QString& folder, const QByteArray& body, QString& failure)
{
    if (!QDir().mkpath(folder)) {
        failure = QStringLiteral("cannot create ") + folder;
        return std::nullopt;
    }
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("shortcut-XXXXXX.download")));
    file.setAutoRemove(false);
    if (!file.open()) {
        failure = file.errorString();
        return std::nullopt;
    }
    const bool written = file.write(body) == body.size() && file.flush();
    if (!written) failure = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        if (failure.isEmpty()) failure = file.errorString();
        file.remove();
        return std::nullopt;
    }
    return file.fileName();
}
}  // namespace

bool Downloader::isDownloadable(const QUrl& url)
{
    const QString scheme = url.scheme();  // lower case: QUrl folds schemes
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QCoro::Task<std::optional<QString>> Downloader::downloadImageAsync(QUrl url, qint64 wallpaperId, QString origin)
{
    if (!isDownloadable(url)) {
        logFailure(wallpaperId, origin, QStringLiteral("not an http or https address"));
        co_return std::nullopt;
    }
    HTTPRequest request;
    request.url = RequestURL(url);
    // Validation then requires a 2xx answer of an image type with a body.
    request.headers.update("Accept", "image/*");

    std::optional<HTTPResponse> response;
    try {
        response = co_await HTTPSession::shared().send(std::move(request));
    } catch (const HTTPError& error) {
        logFailure(wallpaperId, origin, error.describe());
        co_return std::nullopt;
    }
    // Validation lets an empty body through; no image is empty.
    if (response->body.isEmpty()) {
        logFailure(wallpaperId, origin, QStringLiteral("the answer has no body"));
        co_return std::nullopt;
    }
    // A redirect may have led elsewhere.
    if (!isDownloadable(response->url)) {
        logFailure(wallpaperId, origin, QStringLiteral("redirected to a non-web address"));
        co_return std::nullopt;
    }
    QString failure;
    std::optional<QString> path = writeDownload(Platform::AppPaths::cachesFolder(), response->body, failure);
    if (!path) logFailure(wallpaperId, origin, failure);
    co_return path;
}

}  // namespace ZarnKit

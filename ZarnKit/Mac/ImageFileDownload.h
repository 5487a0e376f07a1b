#pragma once

#include "PartialDownloads.h"

#include "Platform/Cancellation.h"
#include "Platform/NetworkReplyGuard.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ZarnKit {

// What an image server answered, as its headers tell before the body.
struct ImageAnswer {
    std::optional<int> statusCode;  // none: not an HTTP answer
    // The type as sent, without parameters; none when it sent none.
    std::optional<QString> mimeType;

    bool isImageType() const { return mimeType && mimeType->toLower().startsWith(QLatin1String("image/")); }

    // What the headers of `reply` say so far.
    static ImageAnswer of(const QNetworkReply& reply);
};

// One image fetched into a hidden file of a folder. The body streams to the
// file as it arrives, so it is never held in memory; the answer is judged
// from its headers before any of its body is read; the transfer stops at
// `kLargestImage`; and the file is kept only once its bytes decode as a
// picture the desktop can show (Platform::verifyWallpaper, on a worker).
// Whatever goes wrong, the file is removed; it is also removed with this
// object unless it was moved on. Main thread (the session's).
class ImageFileDownload {
public:
    // Far above any real wallpaper; an answer beyond it is refused.
    static constexpr qint64 kLargestImage = qint64(256) * 1024 * 1024;
    // Without any progress for this long, a transfer fails as timed out.
    static constexpr std::chrono::milliseconds kTransferTimeout{60'000};

    struct Request {
        QNetworkAccessManager* session = nullptr;
        QUrl url;  // http or https with a host; the caller checks
        QString folder;
        // Sees the final answer's headers before its body is read; throws to refuse it.
        std::function<void(const ImageAnswer&)> checkAnswer;
        std::chrono::milliseconds transferTimeout = kTransferTimeout;
        Platform::CancellationToken cancellation;
    };

    // An idle time-out and the picture deadline (Platform::pictureDeadline()).
    static Platform::TransferLimits pictureLimits(std::chrono::milliseconds idleTimeout,
                                                  Platform::CancellationToken cancellation);

    // Redirects are followed as every client follows them
    // (Platform::sendFollowingRedirects); the transfer times out when idle
    // for `transferTimeout` or past the picture deadline.
    // Throws what `checkAnswer` throws, WallpaperDownloadError::tooLarge and
    // notAPicture, ZarnPublicAPI::ZarnNetworkError (the transfer failed or
    // timed out), Platform::FileSystemError and Platform::CancelledError.
    static QCoro::Task<std::unique_ptr<ImageFileDownload>> fetch(Request request);

    ~ImageFileDownload();
    ImageFileDownload(const ImageFileDownload&) = delete;
    ImageFileDownload& operator=(const ImageFileDownload&) = delete;

    const QString& path() const { return path_; }
    const ImageAnswer& answer() const { return answer_; }
    // Renames the file, never over an existing one; from then on it is the
    // caller's. Throws Platform::FileSystemError.
    void moveTo(const QString& path);
    // Leaves the file where it is, the caller's from then on; its path.
    QString keep();

    // Refuses an answer other than 200 to 299 with an image type
    // (WallpaperDownloadError::invalidResponse, httpStatus, unsupportedContentType).
    static void requireImageAnswer(const ImageAnswer& answer);

private:
    ImageFileDownload(QString path, ImageAnswer answer, PartialDownloads::Claim claim)
        : path_(std::move(path)), answer_(std::move(answer)), claim_(std::move(claim))
    {
    }

    QString path_;
    ImageAnswer answer_;
    // Until the file has its final name or is gone, the cache upkeep leaves it alone.
    PartialDownloads::Claim claim_;
    bool moved_ = false;
};

// A rename inside one file system, never a copy, and never over an existing
// file. Throws Platform::FileSystemError.
void moveFileWithoutReplacing(const QString& from, const QString& to);

// A hidden name made of a fresh UUID in upper case and `suffix`.
QString hiddenFileName(const QString& suffix);

}  // namespace ZarnKit

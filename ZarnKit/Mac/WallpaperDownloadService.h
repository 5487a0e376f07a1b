#pragma once

#include "ImageFileDownload.h"
#include "WallpaperDownloading.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace ZarnKit {

// Downloads wallpaper images into the cache folder "ZarnWallpapers" of the
// program's caches, one file per pair of wallpaper id and image address.
//
// The transfer is an ImageFileDownload: the answer is judged from its
// headers, the body streams into a hidden file of that folder as it arrives
// (never held in memory, at most ImageFileDownload::kLargestImage), and only
// bytes that decode as a picture are kept. The file is then renamed to a
// hidden staging name and to its final name; a file under a final name is
// therefore always complete, and a final name that already exists is kept,
// unless it does not decode. Whatever goes wrong, nothing but a final file
// is left behind.
//
// Runs on the thread that owns `session` (the main thread). The decodes run
// on workers; the removal of a file that does not decode and the moves run
// without a suspension between them.
class WallpaperDownloadService : public WallpaperDownloading {
public:
    // Without any progress for this long, a transfer fails as timed out.
    static constexpr std::chrono::milliseconds kTransferTimeout = ImageFileDownload::kTransferTimeout;

    // `session` is the process's HTTP session; it must outlive the service.
    explicit WallpaperDownloadService(QNetworkAccessManager* session,
                                      std::chrono::milliseconds transferTimeout = kTransferTimeout);

    // Only http and https addresses with a host are fetched. Throws
    // WallpaperDownloadError (also tooLarge and notAPicture), ZarnPublicAPI::ZarnNetworkError (the transfer
    // failed or timed out), Platform::FileSystemError and Platform::CancelledError.
    QCoro::Task<QUrl> download(qint64 wallpaperID, QUrl sourceURL, Platform::CancellationToken cancellation = {}) override;
    // Removes the file when it lies in the cache folder.
    void discard(const QUrl& localFile) override;

    // The cache folder, created when missing. Throws Platform::FileSystemError.
    static QUrl cacheDirectoryURL();
    // The cached file of `wallpaperID` and the address `imageUrl`, when there
    // is one whose header reads as a picture (its pixels are not decoded:
    // this runs on the GUI thread). Never downloads, never throws.
    static std::optional<QUrl> cachedFileURL(qint64 wallpaperID, const QString& imageUrl);

    // The name of the pair's file in the cache folder: the lower-case hex
    // SHA-256 of "<id>|<absolute address>", a dot and the address's path
    // extension when it is 1 to 10 ASCII letters and digits, else "image".
    static QString cacheFileName(qint64 wallpaperID, const QUrl& imageURL);

private:
    QNetworkAccessManager* session_;
    std::chrono::milliseconds transferTimeout_;
};

}  // namespace ZarnKit

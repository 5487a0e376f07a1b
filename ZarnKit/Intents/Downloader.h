#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnKit {

// Downloads a shortcut action's image into a file of its own.
class Downloader {
public:
    Downloader() = delete;

    // Fetches `url` (http or https only) over the process's HTTP session's
    // manager as an ImageFileDownload into a new file in the program's caches
    // folder, which the caller reads and removes. Only an answer of status 200
    // to 299 with an image type, at most ImageFileDownload::kLargestImage,
    // whose bytes decode as a picture counts. The id and origin name the download in the log.
    // Nothing on any failure (logged); never throws. Main thread.
    static QCoro::Task<std::optional<QString>> downloadImageAsync(QUrl url, qint64 wallpaperId, QString origin);

    // Whether `url` is one the downloader fetches.
    static bool isDownloadable(const QUrl& url);
};

}  // namespace ZarnKit

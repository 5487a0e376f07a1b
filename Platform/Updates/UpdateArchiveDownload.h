#pragma once

#include "Platform/Cancellation.h"
#include "Platform/TrustedServiceURL.h"
#include "Platform/Updates/UpdateFeed.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include <functional>

namespace Platform {

struct DownloadedUpdateArchive {
    bool cancelled = false;
    // More bytes came than the enclosure's length: not the enclosure's file.
    bool wrongLength = false;
    // The file could not be written for want of space (the disk or the quota is full).
    bool noSpace = false;
    QString failure;  // empty when the file arrived
    QString path;     // the file, while it is kept; empty when it was not
};

// Fetches the enclosure's file into a new file of `folder`, which is made
// private first, never accepting more bytes than the enclosure's length.
// It, and each redirect of it, goes over what `plainHTTP` (the feed's)
// allows. `progress` hears the bytes received so far. On any failure nothing of the
// file is left. The file is not checked here: see verifyUpdateArchive().
QCoro::Task<DownloadedUpdateArchive> downloadUpdateArchive(QNetworkAccessManager* network, UpdateEnclosure enclosure,
                                                           PlainHTTP plainHTTP, QString folder,
                                                           std::function<void(qint64)> progress,
                                                           CancellationToken cancellation);

}  // namespace Platform

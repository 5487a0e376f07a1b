/*
 * Streams an update's body into a temporary file and hands the caller its path only once
 * everything has been written. The coroutine and the request's body sink share one ArchiveFile:
 * the sink writes, counts and records the first write failure, and the coroutine reads that record
 * after the request ends. Until the last steps the file deletes itself, so each early return
 * leaves nothing to clean up.
 */
#include "UpdateArchiveDownload.h"

#include "Platform/FileSystemError.h"
#include "Platform/PrivateFolder.h"
#include "Platform/Updates/UpdateTransfer.h"

#include <QDir>
#include <QTemporaryFile>

#include <cerrno>
#include <memory>

namespace Platform {

namespace {

// What the body's sink writes to, shared with the request.
struct ArchiveFile {
    QTemporaryFile file;
    qint64 received = 0;
    QString writeFailure;
    bool noSpace = false;

    // Notes why the last write or flush failed; errno is still its own then.
    void noteWriteFailure()
    {
        const int error = errno;
        noSpace = error == ENOSPC || error == EDQUOT;
        writeFailure = file.errorString();
    }
};

}  // namespace

QCoro::Task<DownloadedUpdateArchive> downloadUpdateArchive(QNetworkAccessManager* network, UpdateEnclosure enclosure,
                                                           PlainHTTP plainHTTP, QString folder,
                                                           std::function<void(qint64)> progress,
                                                           CancellationToken cancellation)
{
    DownloadedUpdateArchive downloaded;
    // Shared because the sink keeps its own reference; the file closes and is removed when the
    // last holder lets go.
    auto target = std::make_shared<ArchiveFile>();
    try {
        makePrivateFolder(folder);
    } catch (const Error& error) {
        downloaded.failure = QStringLiteral("cannot make the download folder: ") + error.describe();
        co_return downloaded;
    }
    // What an earlier run left behind (it quit or crashed mid-download).
    const QDir downloads(folder);
    // Removes each matching file, even one still being written, so a folder serves one download at
    // a time.
    for (const QString& left : downloads.entryList({QStringLiteral("download-*.part")}, QDir::Files | QDir::Hidden))
        QFile::remove(downloads.filePath(left));
    target->file.setFileTemplate(folder + QStringLiteral("/download-XXXXXX.part"));
    if (!target->file.open()) {
        downloaded.failure = QStringLiteral("cannot create a file in %1: %2").arg(folder, target->file.errorString());
        co_return downloaded;
    }

    UpdateRequest request;
    request.url = enclosure.url;
    request.plainHTTP = plainHTTP;
    request.maximumBodySize = enclosure.length;
    request.cancellation = cancellation;
    request.receiveBody = [target, progress](QNetworkReply& reply, QByteArrayView piece) {
        // Pieces that still arrive after a failure are dropped, keeping the first reason.
        if (!target->writeFailure.isEmpty()) return;
        if (target->file.write(piece.data(), piece.size()) != piece.size()) {
            target->noteWriteFailure();
            reply.abort();
            return;
        }
        target->received += piece.size();
        if (progress) progress(target->received);
    };
    const UpdateResponse response = co_await sendUpdateRequest(network, std::move(request));
    // Writes are buffered, so a full disk may show only here; this must run before noSpace and
    // writeFailure are read.
    if (target->writeFailure.isEmpty() && !target->file.flush()) target->noteWriteFailure();
    downloaded.cancelled = response.cancelled;
    downloaded.wrongLength = response.tooLarge;
    downloaded.noSpace = target->noSpace;
    // The sink's own failure comes first, since its abort also ends the request and would hide the
    // real reason.
    if (!target->writeFailure.isEmpty()) {
        downloaded.failure = QStringLiteral("cannot write the download: ") + target->writeFailure;
    } else if (!response.cancelled) {
        downloaded.failure = response.failure;
    }
    if (downloaded.cancelled || !downloaded.failure.isEmpty()) co_return downloaded;  // the file goes with `target`
    // From here the file outlives `target`, and the caller must remove it.
    target->file.setAutoRemove(false);
    downloaded.path = target->file.fileName();
    target->file.close();
    co_return downloaded;
}

}  // namespace Platform

#include "ImageFileDownload.h"

#include "PartialDownloads.h"
#include "WallpaperDownloadError.h"

#include "Platform/FileSystemError.h"
#include "Platform/PictureLimits.h"
#include "Platform/RedirectLoop.h"
#include "Platform/RedirectRules.h"
#include "Platform/TransferDeadlines.h"
#include "Platform/TransferSlots.h"
#include "Platform/TransportFailure.h"
#include "Platform/WorkerTask.h"

#include "ZarnPublicAPI/ZarnNetworkError.h"
#include "ZarnPublicAPI/ZarnTransferFailure.h"

#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace ZarnKit {

namespace {
// The answer's MIME type without parameters, as sent; none when it sent none.
std::optional<QString> mimeTypeOf(const QNetworkReply& reply)
{
    if (!reply.hasRawHeader("Content-Type")) return std::nullopt;
    const QString type = QString::fromLatin1(reply.rawHeader("Content-Type")).section(QLatin1Char(';'), 0, 0).trimmed();
    if (type.isEmpty()) return std::nullopt;
    return type;
}

// Picture downloads wait here, not in the network manager's queue.
Platform::TransferSlots& transferSlots()
{
    static Platform::TransferSlots downloads;
    return downloads;
}

// A redirect that the loop follows; its own headers and body are not the answer.
bool isFollowedRedirect(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return Platform::RedirectRules::isRedirectStatus(status) && reply.hasRawHeader("Location");
}

// The body as it arrives, in a hidden file of the folder, claimed as in use
// while it is written; removed when it goes out of scope, unless it was
// handed on.
class PartialFile {
public:
    explicit PartialFile(const QString& folder)
        : path_(QDir(folder).filePath(hiddenFileName(QStringLiteral(".part")))), claim_(PartialDownloads::claim(path_)), file_(path_)
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            throw Platform::FileSystemError(QStringLiteral("create"), file_.fileName(), file_.errorString());
    }
    ~PartialFile()
    {
        if (handedOn_) return;
        file_.close();
        QFile::remove(file_.fileName());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Appends a piece of the body. Throws Platform::FileSystemError.
    void write(QByteArrayView piece) { writeAll(piece.data(), piece.size()); }

    void close()
    {
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            throw Platform::FileSystemError(QStringLiteral("close"), file_.fileName(), file_.errorString());
    }

    // The file and its claim.
    std::pair<QString, PartialDownloads::Claim> handOn()
    {
        handedOn_ = true;
        return {file_.fileName(), std::move(claim_)};
    }

    QString path() const { return file_.fileName(); }

private:
    // A short write is retried, so that the write that fails says why.
    void writeAll(const char* data, qint64 size)
    {
        while (size > 0) {
            const qint64 written = file_.write(data, size);
            if (written <= 0) {
                const QString reason = written < 0 ? file_.errorString() : QStringLiteral("nothing was written");
                throw Platform::FileSystemError(QStringLiteral("write"), file_.fileName(), reason);
            }
            data += written;
            size -= written;
        }
    }

    const QString path_;
    PartialDownloads::Claim claim_;
    QFile file_;
    bool handedOn_ = false;
};
}  // namespace

ImageAnswer ImageAnswer::of(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return {status.isValid() ? std::optional(status.toInt()) : std::nullopt, mimeTypeOf(reply)};
}

void moveFileWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) error = errno;
    // File systems without RENAME_NOREPLACE get a check and a plain rename.
    if (error == EINVAL) {
        error = 0;
        if (QFileInfo::exists(to)) {
            error = EEXIST;
        } else if (std::rename(source.constData(), target.constData()) != 0) {
            error = errno;
        }
    }
    if (error != 0) throw Platform::FileSystemError(QStringLiteral("move %1 to").arg(from), to, Platform::systemErrorText(error));
}

QString hiddenFileName(const QString& suffix)
{
    return QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
}

ImageFileDownload::~ImageFileDownload()
{
    if (!moved_) QFile::remove(path_);
}

void ImageFileDownload::moveTo(const QString& path)
{
    PartialDownloads::Claim next = PartialDownloads::claim(path);
    moveFileWithoutReplacing(path_, path);
    path_ = path;
    claim_ = std::move(next);
    moved_ = true;
}

QString ImageFileDownload::keep()
{
    moved_ = true;
    return path_;
}

void ImageFileDownload::requireImageAnswer(const ImageAnswer& answer)
{
    if (!answer.statusCode) throw WallpaperDownloadError::invalidResponse();
    if (*answer.statusCode < 200 || *answer.statusCode > 299) throw WallpaperDownloadError::httpStatus(*answer.statusCode);
    if (!answer.isImageType()) throw WallpaperDownloadError::unsupportedContentType(answer.mimeType);
}

Platform::TransferLimits ImageFileDownload::pictureLimits(std::chrono::milliseconds idleTimeout,
                                                          Platform::CancellationToken cancellation)
{
    const Platform::PictureDeadline deadline = Platform::pictureDeadline();
    return {.idleTimeout = idleTimeout,
            .deadline = QDeadlineTimer(deadline.base, Qt::PreciseTimer),
            .perMiB = deadline.perMiB,
            .cancellation = std::move(cancellation)};
}

QCoro::Task<std::unique_ptr<ImageFileDownload>> ImageFileDownload::fetch(Request request)
{
    request.cancellation.throwIfCancelled();
    PartialFile partial(request.folder);

    QNetworkRequest networkRequest(request.url);
    // The image goes to a file of ours; an HTTP cache would keep a second copy.
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    std::exception_ptr refusal;
    std::optional<ImageAnswer> answer;
    QPointer<QNetworkReply> current;
    // The first refusal wins and stops the transfer. Aborts are queued: an
    // abort finishes the reply at once, which would resume this coroutine
    // inside the signal that asked for it.
    const auto refuse = [&](std::exception_ptr failure) {
        if (refusal) return;
        refusal = std::move(failure);
        if (current) QMetaObject::invokeMethod(current, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Judges the final answer's headers once, before any of its body is read.
    const auto judgeAnswer = [&](QNetworkReply& reply) {
        if (answer || refusal) return;
        answer = ImageAnswer::of(reply);
        try {
            if (request.checkAnswer) request.checkAnswer(*answer);
        } catch (...) {
            refuse(std::current_exception());
        }
    };
    // Each hop: a redirect's own head is not the picture's. The loop reads the
    // body, within kLargestImage, and hands the picture's to the file.
    const Platform::RedirectOptions options{
        .receiveBody =
            [&](QNetworkReply& reply, QByteArrayView piece) {
                judgeAnswer(reply);
                if (refusal) return;
                try {
                    partial.write(piece);
                } catch (...) {
                    refuse(std::current_exception());
                }
            },
        .sent =
            [&](QNetworkReply& reply, const Platform::Hop&) {
                current = &reply;
                QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [&, hop = &reply] {
                    if (!isFollowedRedirect(*hop)) judgeAnswer(*hop);
                });
            },
    };
    QCoro::Task<Platform::TransferSlots::Slot> waiting = transferSlots().acquire(request.url, request.cancellation);
    const Platform::TransferSlots::Slot slot = co_await std::move(waiting);
    // Named, not braced in the co_await: g++ 12 destroys such a temporary twice.
    Platform::Hop hop{.request = networkRequest};
    // From now, as the request goes out at once.
    const Platform::TransferLimits limits = pictureLimits(request.transferTimeout, request.cancellation);
    Platform::RedirectOutcome outcome =
        co_await Platform::sendFollowingRedirects(request.session, std::move(hop), limits, kLargestImage, options);
    // Nothing of this coroutine is reached from the reply's signals any more.
    if (outcome.reply) QObject::disconnect(outcome.reply.get(), nullptr, outcome.reply.get(), nullptr);

    request.cancellation.throwIfCancelled();
    if (refusal) std::rethrow_exception(refusal);
    ZarnPublicAPI::throwIfUnanswered(outcome, request.cancellation);
    QNetworkReply& reply = *outcome.reply;
    if (outcome.body->outcome() == Platform::BoundedReplyBody::Outcome::tooLarge)
        throw WallpaperDownloadError::tooLarge(kLargestImage);
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (Platform::isTransportFailure(reply.error(), status))
        throw ZarnPublicAPI::ZarnNetworkError(reply.error(), reply.errorString());
    judgeAnswer(reply);
    if (refusal) std::rethrow_exception(refusal);
    partial.close();

    // Only a picture that decodes as the desktop will read it is kept: a
    // header over junk, or a picture the desktop cannot decode, would stand in
    // for the right picture from then on.
    QCoro::Task<Platform::PictureCheck> verifying =
        Platform::runOnWorker([path = partial.path()] { return Platform::verifyWallpaperFile(path); });
    const Platform::PictureCheck picture = co_await std::move(verifying);
    request.cancellation.throwIfCancelled();
    if (!picture) throw WallpaperDownloadError::notAPicture(picture.problem);
    auto [path, claim] = partial.handOn();
    co_return std::unique_ptr<ImageFileDownload>(new ImageFileDownload(std::move(path), *answer, std::move(claim)));
}

}  // namespace ZarnKit

#include "ImageFileDownload.h"

#include "WallpaperDownloadError.h"

#include "Platform/FileSystemError.h"
#include "Platform/PictureLimits.h"
#include "Platform/RedirectRules.h"
#include "Platform/TransportFailure.h"
#include "Platform/WorkerTask.h"

#include "ZarnPublicAPI/ZarnNetworkError.h"
#include "ZarnPublicAPI/ZarnReplyTimeout.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>

namespace ZarnKit {

namespace {
// What the reply may hold before the file has caught up; the transfer waits
// beyond that, which keeps memory flat whatever the image's size.
constexpr qint64 kReplyBufferSize = 4 * 1024 * 1024;
constexpr qsizetype kChunkSize = 256 * 1024;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The answer's MIME type without parameters, as sent; none when it sent none.
std::optional<QString> mimeTypeOf(const QNetworkReply& reply)
{
    if (!reply.hasRawHeader("Content-Type")) return std::nullopt;
    const QString type = QString::fromLatin1(reply.rawHeader("Content-Type")).section(QLatin1Char(';'), 0, 0).trimmed();
    if (type.isEmpty()) return std::nullopt;
    return type;
}

// A redirect that Qt follows itself; its own headers are not the answer.
bool isFollowedRedirect(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status <= 399 && reply.hasRawHeader("Location");
}

// The body as it arrives, in a hidden file of the folder; removed when it
// goes out of scope, unless it was handed on.
class PartialFile {
public:
    explicit PartialFile(const QString& folder) : file_(QDir(folder).filePath(hiddenFileName(QStringLiteral(".part"))))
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

    // Copies what the reply holds into the file. Throws
    // Platform::FileSystemError, and WallpaperDownloadError::tooLarge before
    // the file would pass the limit.
    void drain(QNetworkReply& reply)
    {
        while (true) {
            const qint64 read = reply.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
            if (read <= 0) return;
            if (written_ + read > ImageFileDownload::kLargestImage)
                throw WallpaperDownloadError::tooLarge(ImageFileDownload::kLargestImage);
            writeAll(buffer_.data(), read);
        }
    }

    void close()
    {
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            throw Platform::FileSystemError(QStringLiteral("close"), file_.fileName(), file_.errorString());
    }

    QString handOn()
    {
        handedOn_ = true;
        return file_.fileName();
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
            written_ += written;
        }
    }

    QFile file_;
    std::vector<char> buffer_ = std::vector<char>(kChunkSize);
    qint64 written_ = 0;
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
    moveFileWithoutReplacing(path_, path);
    path_ = path;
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

QCoro::Task<std::unique_ptr<ImageFileDownload>> ImageFileDownload::fetch(Request request)
{
    request.cancellation.throwIfCancelled();
    PartialFile partial(request.folder);

    QNetworkRequest networkRequest(request.url);
    // The image goes to a file of ours; an HTTP cache would keep a second copy.
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    Platform::RedirectRules::prepare(networkRequest);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(request.session->get(networkRequest));
    const auto* redirects = Platform::RedirectRules::RedirectGuard::watch(reply.get());
    reply->setReadBufferSize(kReplyBufferSize);
    const auto* timeout = new ZarnPublicAPI::ZarnReplyTimeout(reply.get(), request.transferTimeout);

    // Aborts are queued: an abort finishes the reply at once, which would
    // resume this coroutine inside the signal that asked for it.
    const auto abortLater = [reply = reply.get()] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    std::exception_ptr refusal;
    // The first refusal wins and stops the transfer.
    const auto refuse = [&](std::exception_ptr failure) {
        if (refusal) return;
        refusal = std::move(failure);
        abortLater();
    };
    std::optional<ImageAnswer> answer;
    // Judges the headers once, before any of the body is read.
    const auto judgeAnswer = [&] {
        if (answer || refusal) return;
        answer = ImageAnswer::of(*reply);
        try {
            if (request.checkAnswer) request.checkAnswer(*answer);
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > kLargestImage) throw WallpaperDownloadError::tooLarge(kLargestImage);
        } catch (...) {
            refuse(std::current_exception());
        }
    };
    {
        QObject connections;
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connections, [&] {
            // Qt's transfer to a redirect's target starts without the limit.
            reply->setReadBufferSize(kReplyBufferSize);
            if (!isFollowedRedirect(*reply)) judgeAnswer();
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &connections, [&] {
            judgeAnswer();
            if (refusal) return;
            try {
                partial.drain(*reply);
            } catch (...) {
                refuse(std::current_exception());
            }
        });
        QObject::connect(request.cancellation.state(), &Platform::CancellationState::cancelled, &connections, abortLater);
        co_await reply.get();
    }

    request.cancellation.throwIfCancelled();
    if (refusal) std::rethrow_exception(refusal);
    if (redirects->refusal())
        throw ZarnPublicAPI::ZarnNetworkError(Platform::RedirectRules::kRefusedRedirectError, *redirects->refusal());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (Platform::isTransportFailure(reply->error(), status)) {
        if (timeout->hasFired())
            throw ZarnPublicAPI::ZarnNetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        throw ZarnPublicAPI::ZarnNetworkError(reply->error(), reply->errorString());
    }
    judgeAnswer();
    if (refusal) std::rethrow_exception(refusal);
    partial.drain(*reply);
    partial.close();

    // Only a picture that decodes is kept: a header over junk would stand in
    // for the right picture from then on.
    QCoro::Task<Platform::PictureCheck> verifying =
        Platform::runOnWorker([path = partial.path()] { return Platform::verifyPictureFile(path); });
    const Platform::PictureCheck picture = co_await std::move(verifying);
    request.cancellation.throwIfCancelled();
    if (!picture) throw WallpaperDownloadError::notAPicture(picture.problem);
    co_return std::unique_ptr<ImageFileDownload>(new ImageFileDownload(partial.handOn(), *answer));
}

}  // namespace ZarnKit

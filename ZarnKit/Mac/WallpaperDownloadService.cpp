#include "WallpaperDownloadService.h"

#include "WallpaperDownloadError.h"
#include "ZarnKit/Logging.h"

#include "Platform/AppPaths.h"
#include "Platform/FileSystemError.h"
#include "Platform/TransportFailure.h"

#include "ZarnPublicAPI/ZarnNetworkError.h"
#include "ZarnPublicAPI/ZarnReplyTimeout.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace ZarnKit {

namespace {
const QString kFolderName = QStringLiteral("ZarnWallpapers");
const QString kDefaultExtension = QStringLiteral("image");
constexpr qsizetype kLongestExtension = 10;
// What the reply may hold before the file has caught up; the transfer waits
// beyond that, which keeps memory flat whatever the image's size.
constexpr qint64 kReplyBufferSize = 4 * 1024 * 1024;
constexpr qsizetype kChunkSize = 256 * 1024;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QString absoluteText(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The extension of the last path component, as a file manager reads it: the
// text after its last dot; none for a name without a dot or starting with it.
QString pathExtension(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.mid(dot + 1) : QString();
}

// The extension is the server's text and ends up in a local file name that
// desktop tools read later, so only a short plain one is kept.
bool isPlainExtension(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > kLongestExtension) return false;
    for (const QChar c : extension) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!plain) return false;
    }
    return true;
}

// The answer's MIME type without parameters, as sent; none when it sent none.
std::optional<QString> mimeTypeOf(const QNetworkReply& reply)
{
    if (!reply.hasRawHeader("Content-Type")) return std::nullopt;
    const QString type = QString::fromLatin1(reply.rawHeader("Content-Type")).section(QLatin1Char(';'), 0, 0).trimmed();
    if (type.isEmpty()) return std::nullopt;
    return type;
}



// A rename inside one file system, never a copy, and never over an existing
// file (file systems without RENAME_NOREPLACE get a check and a plain rename).
void moveFile(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) error = errno;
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

QString hiddenName(const QString& suffix)
{
    return QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
}

// The body as it arrives, in a hidden file of the cache folder. Removed when
// it goes out of scope, unless it was moved on.
class PartialDownload {
public:
    explicit PartialDownload(const QString& folder) : file_(QDir(folder).filePath(hiddenName(QStringLiteral(".part"))))
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            throw Platform::FileSystemError(QStringLiteral("create"), file_.fileName(), file_.errorString());
    }
    ~PartialDownload()
    {
        if (moved_) return;
        file_.close();
        QFile::remove(file_.fileName());
    }
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Copies what the reply holds into the file. Throws Platform::FileSystemError.
    void drain(QNetworkReply& reply)
    {
        while (true) {
            const qint64 read = reply.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
            if (read <= 0) return;
            writeAll(buffer_.data(), read);
        }
    }

    void close()
    {
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            throw Platform::FileSystemError(QStringLiteral("close"), file_.fileName(), file_.errorString());
    }

    void moveTo(const QString& path)
    {
        moveFile(file_.fileName(), path);
        moved_ = true;
    }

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

    QFile file_;
    std::vector<char> buffer_ = std::vector<char>(kChunkSize);
    bool moved_ = false;
};
}  // namespace

WallpaperDownloadService::WallpaperDownloadService(QNetworkAccessManager* session,
                                                   std::chrono::milliseconds transferTimeout)
    : session_(session), transferTimeout_(transferTimeout)
{
}

QString WallpaperDownloadService::cacheFileName(qint64 wallpaperID, const QUrl& imageURL)
{
    const QString key = QString::number(wallpaperID) + QLatin1Char('|') + absoluteText(imageURL);
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString extension = pathExtension(imageURL);
    return QString::fromLatin1(digest) + QLatin1Char('.') + (isPlainExtension(extension) ? extension : kDefaultExtension);
}

QUrl WallpaperDownloadService::cacheDirectoryURL()
{
    const QString folder = Platform::AppPaths::cachesFolder() + QLatin1Char('/') + kFolderName;
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error) throw Platform::FileSystemError(QStringLiteral("create the folder"), folder, QString::fromStdString(error.message()));
    return QUrl::fromLocalFile(folder);
}

namespace {
// The pair's file in `folder`; throws when the name would leave the folder.
QString destinationIn(const QString& folder, qint64 wallpaperID, const QUrl& imageURL)
{
    const QString destination = QDir::cleanPath(QDir(folder).filePath(WallpaperDownloadService::cacheFileName(wallpaperID, imageURL)));
    if (QFileInfo(destination).absolutePath() != QDir::cleanPath(folder)) throw WallpaperDownloadError::invalidResponse();
    return destination;
}
}  // namespace

std::optional<QUrl> WallpaperDownloadService::cachedFileURL(qint64 wallpaperID, const QString& imageUrl)
{
    const QUrl url(imageUrl, QUrl::StrictMode);
    if (imageUrl.isEmpty() || !url.isValid()) return std::nullopt;
    try {
        const QString destination = destinationIn(cacheDirectoryURL().toLocalFile(), wallpaperID, url);
        if (QFileInfo::exists(destination)) return QUrl::fromLocalFile(destination);
    } catch (const Platform::Error&) {
    }
    return std::nullopt;
}

QCoro::Task<QUrl> WallpaperDownloadService::download(qint64 wallpaperID, QUrl sourceURL,
                                                     Platform::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    // QNetworkAccessManager also reads file: and qrc: addresses.
    if (!isWebAddress(sourceURL)) throw WallpaperDownloadError::invalidResponse();

    const QString folder = cacheDirectoryURL().toLocalFile();
    PartialDownload partial(folder);

    QNetworkRequest request(sourceURL);
    // The image goes to the cache folder; an HTTP cache would keep a second copy.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Whatever the session's own policy: redirects stay on http and https and never go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(session_->get(request));
    reply->setReadBufferSize(kReplyBufferSize);
    const auto* timeout = new ZarnPublicAPI::ZarnReplyTimeout(reply.get(), transferTimeout_);

    // Aborts are queued: an abort finishes the reply at once, which would
    // resume this coroutine inside the signal that asked for it.
    const auto abortLater = [reply = reply.get()] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    std::exception_ptr writeFailure;
    {
        QObject connections;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &connections, [&] {
            if (writeFailure) return;
            try {
                partial.drain(*reply);
            } catch (const Platform::FileSystemError&) {
                writeFailure = std::current_exception();
                abortLater();
            }
        });
        QObject::connect(cancellation.state(), &Platform::CancellationState::cancelled, &connections, abortLater);
        co_await reply.get();
    }

    cancellation.throwIfCancelled();
    if (writeFailure) std::rethrow_exception(writeFailure);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (Platform::isTransportFailure(reply->error(), status)) {
        if (timeout->hasFired())
            throw ZarnPublicAPI::ZarnNetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        throw ZarnPublicAPI::ZarnNetworkError(reply->error(), reply->errorString());
    }
    partial.drain(*reply);
    partial.close();

    const std::optional<QString> mimeType = mimeTypeOf(*reply);
    clog(LogLevel::debug, [&] {
        return QStringLiteral("Download wallpaper %1: GET %2; status=%3; contentType=%4")
            .arg(QString::number(wallpaperID), absoluteText(sourceURL),
                 status.isValid() ? QString::number(status.toInt()) : QStringLiteral("<none>"),
                 mimeType.value_or(QStringLiteral("<none>")));
    });

    if (!status.isValid()) throw WallpaperDownloadError::invalidResponse();
    const int statusCode = status.toInt();
    if (statusCode < 200 || statusCode > 299) throw WallpaperDownloadError::httpStatus(statusCode);
    if (!mimeType || !mimeType->toLower().startsWith(QLatin1String("image/")))
        throw WallpaperDownloadError::unsupportedContentType(mimeType);

    const QString destination = destinationIn(folder, wallpaperID, sourceURL);
    // The file that is there already wins; the fresh download is dropped.
    if (QFileInfo::exists(destination)) co_return QUrl::fromLocalFile(destination);

    const QString staging = QDir(folder).filePath(hiddenName(QStringLiteral(".download")));
    partial.moveTo(staging);
    try {
        moveFile(staging, destination);
    } catch (const Platform::FileSystemError&) {
        QFile::remove(staging);
        throw;
    }
    co_return QUrl::fromLocalFile(destination);
}

}  // namespace ZarnKit

#include "WallpaperDownloadService.h"

#include "ImageFileDownload.h"
#include "WallpaperDownloadError.h"
#include "ZarnKit/Logging.h"

#include "Platform/AppPaths.h"
#include "Platform/FileSystemError.h"
#include "Platform/PictureLimits.h"
#include "Platform/WorkerTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <memory>

namespace ZarnKit {

namespace {
const QString kFolderName = QStringLiteral("ZarnWallpapers");
const QString kDefaultExtension = QStringLiteral("image");
constexpr qsizetype kLongestExtension = 10;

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

namespace {
QString cacheFolder() { return Platform::AppPaths::cachesFolder() + QLatin1Char('/') + kFolderName; }
}  // namespace

QUrl WallpaperDownloadService::cacheDirectoryURL()
{
    const QString folder = cacheFolder();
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
        // A file that is no picture counts as none: the next download replaces it.
        if (QFileInfo::exists(destination) && Platform::checkWallpaperFile(destination)) return QUrl::fromLocalFile(destination);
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
    const auto checkAnswer = [&](const ImageAnswer& answer) {
        clog(LogLevel::debug, [&] {
            return QStringLiteral("Download wallpaper %1: GET %2; status=%3; contentType=%4")
                .arg(QString::number(wallpaperID), absoluteText(sourceURL),
                     answer.statusCode ? QString::number(*answer.statusCode) : QStringLiteral("<none>"),
                     answer.mimeType.value_or(QStringLiteral("<none>")));
        });
        ImageFileDownload::requireImageAnswer(answer);
    };
    QCoro::Task<std::unique_ptr<ImageFileDownload>> fetching = ImageFileDownload::fetch(
        {.session = session_, .url = sourceURL, .folder = folder, .checkAnswer = checkAnswer,
         .transferTimeout = transferTimeout_, .cancellation = cancellation});
    const std::unique_ptr<ImageFileDownload> downloaded = co_await std::move(fetching);
    cancellation.throwIfCancelled();

    const QString destination = destinationIn(folder, wallpaperID, sourceURL);
    // The file that is there already wins and the fresh download is dropped,
    // unless it does not decode (what an older version kept: a page served
    // under an image type, a header over junk): then the fresh picture takes
    // its place. Another download of the pair may have moved its picture in
    // meanwhile; replacing that one leaves a picture all the same.
    if (QFileInfo::exists(destination)) {
        QCoro::Task<Platform::PictureCheck> verifying =
            Platform::runOnWorker([destination] { return Platform::verifyWallpaperFile(destination); });
        const bool decodes = bool(co_await std::move(verifying));
        cancellation.throwIfCancelled();
        if (decodes) co_return QUrl::fromLocalFile(destination);
        QFile::remove(destination);
    }

    downloaded->moveTo(QDir(folder).filePath(hiddenFileName(QStringLiteral(".download"))));
    const QString staging = downloaded->path();
    try {
        moveFileWithoutReplacing(staging, destination);
    } catch (const Platform::FileSystemError&) {
        QFile::remove(staging);
        throw;
    }
    co_return QUrl::fromLocalFile(destination);
}

void WallpaperDownloadService::discard(const QUrl& localFile)
{
    const QString path = localFile.toLocalFile();
    if (!path.isEmpty() && QFileInfo(path).absolutePath() == QDir::cleanPath(cacheFolder())) QFile::remove(path);
}

}  // namespace ZarnKit

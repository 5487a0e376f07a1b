/*
 * Registers the routes that answer with generated pictures and movies, and holds the size text
 * format they share with other code. imageURL writes addresses that the image route can read back,
 * with parseImageSize checking the size part. Nothing is loaded from disk here: the id in the path
 * is the seed of the content.
 */
#include "ImageRoutes.h"

#include "CatalogueServer.h"
#include "JpegImage.h"
#include "QuickTimeMovie.h"

#include <QRegularExpression>

namespace ZarnTesting {

namespace {
// Bounds the memory of one picture: 8192 x 8192 pixels at 4 bytes each take 256 MiB.
constexpr int kLargestSide = 8192;
const QSize kVideoSize(320, 180);
}

std::optional<QSize> parseImageSize(const QString& text)
{
    // Five digits at most keep toInt from overflowing; "99999x10" passes the pattern and is then
    // refused by the limit below.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    if (size.width() < 1 || size.height() < 1 || size.width() > kLargestSide || size.height() > kLargestSide)
        return std::nullopt;
    return size;
}

QString imageURL(const QUrl& serverURL, qint64 id, QSize size)
{
    // For id 7 and 640 by 360 the part after the server's address is "/images/7?size=640x360".
    return QStringLiteral("%1/images/%2?size=%3x%4")
        .arg(serverURL.toString(QUrl::FullyEncoded))
        .arg(id)
        .arg(size.width())
        .arg(size.height());
}

void installImageRoutes(CatalogueServer& server)
{
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/images/(-?[0-9]+)(?:/[^/]+)?")),
        .handler = [](const RouteRequest& request) {
            const auto size = parseImageSize(request.query.queryItemValue(QStringLiteral("size")));
            if (!size) return RouteResponse::error(400, QStringLiteral("size must be <width>x<height>"));
            // A picture never changes at its address, as on the real image host.
            return RouteResponse{.contentType = "image/jpeg",
                                 .body = generateJpeg(request.captures.at(0).toLongLong(), *size),
                                 .headers = {{"Cache-Control", "public, max-age=31536000, immutable"}}};
        },
    });
}

void installVideoRoutes(CatalogueServer& server)
{
    // The handler keeps this reference, so the catalogue must live as long as the route.
    const Catalogue& catalogue = server.catalogue();
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/videos/(-?[0-9]+)\\.mov")),
        .handler = [&catalogue](const RouteRequest& request) {
            const qint64 id = request.captures.at(0).toLongLong();
            const auto entry = catalogue.wallpaper(id);
            // The path must equal the entry's text exactly: "/videos/007.mov" also parses to id 7,
            // but is not found when the entry names "/videos/7.mov".
            if (!entry || entry->value(QStringLiteral("livePhotoVideo")).toString() != request.path)
                return RouteResponse::error(404, QStringLiteral("no video %1").arg(request.path));
            return RouteResponse{.contentType = "video/quicktime", .body = generateQuickTimeMovie(id, kVideoSize)};
        },
    });
}

}  // namespace ZarnTesting

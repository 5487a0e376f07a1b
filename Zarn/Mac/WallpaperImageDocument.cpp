/*
 * Encodes a picture as JPEG in memory, settles the file's name and writes the bytes atomically,
 * returning a failure as text for the user.
 */
#include "WallpaperImageDocument.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileSystemError.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

namespace Zarn {

std::optional<WallpaperImageDocument> WallpaperImageDocument::fromImage(const QImage& image)
{
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kQuality);
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return WallpaperImageDocument{std::move(bytes)};
}

QString WallpaperImageDocument::savedPath(const QString& chosenPath)
{
    // The suffix is what follows the last dot, and whatever it is, it is kept: "a.jpeg" and "a.2"
    // stay as they are, while "a" becomes "a.jpg".
    if (!QFileInfo(chosenPath).suffix().isEmpty()) return chosenPath;
    return chosenPath + QStringLiteral(".jpg");
}

std::optional<QString> WallpaperImageDocument::write(const QString& path) const
{
    if (const std::optional<QString> reason = Platform::writeFileAtomically(path, data))
        return Platform::FileSystemError(QStringLiteral("write"), path, *reason).localizedDescription();
    return std::nullopt;
}

}  // namespace Zarn

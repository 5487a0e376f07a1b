#include "PictureLimits.h"

#include "JpegScan.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>

#include <array>

namespace Platform {

namespace {

struct Magic {
    QByteArrayView start;
    qsizetype offset;  // of `more`, which follows a length or version field
    QByteArrayView more;
    const char* format;
};

// The formats a wallpaper comes in (WebP and TIFF where Qt's plug-ins for
// them are installed). A plug-in's own test alone is too lenient for bytes a
// server sent: some accept almost anything.
constexpr std::array kMagics{
    Magic{QByteArrayView("\xFF\xD8\xFF", 3), 0, {}, "jpeg"},
    Magic{QByteArrayView("\x89PNG\r\n\x1A\n", 8), 0, {}, "png"},
    Magic{QByteArrayView("BM", 2), 0, {}, "bmp"},
    Magic{QByteArrayView("II*\0", 4), 0, {}, "tiff"},
    Magic{QByteArrayView("MM\0*", 4), 0, {}, "tiff"},
    Magic{QByteArrayView("RIFF", 4), 8, QByteArrayView("WEBP", 4), "webp"},
    Magic{QByteArrayView("GIF87a", 6), 0, {}, "gif"},
    Magic{QByteArrayView("GIF89a", 6), 0, {}, "gif"},
};
constexpr qsizetype kLongestMagic = 12;

QByteArray formatOfMagic(const QByteArray& first)
{
    for (const Magic& magic : kMagics) {
        if (first.startsWith(magic.start) && first.mid(magic.offset).startsWith(magic.more)) return magic.format;
    }
    return {};
}

// A GIF is decoded onto its logical screen, which its header declares apart
// from the first frame's size that Qt reports.
QSize gifScreenSize(const QByteArray& first)
{
    if (first.size() < 10) return {};
    return {qFromLittleEndian<quint16>(first.constData() + 6), qFromLittleEndian<quint16>(first.constData() + 8)};
}

QString sizeText(QSize size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

// What the decoder of a progressive JPEG may hold: all its coefficients, two
// bytes a sample, for the largest wallpaper with four full-size components.
constexpr std::size_t kLargestJpegScanState = std::size_t(kLargestDecodedWallpaper) * 5 / 2;

// The bytes of a QImage of `size` in `format`, no fewer than four a pixel.
qint64 decodedBytes(QSize size, QImage::Format format)
{
    const int depth = format == QImage::Format_Invalid ? 32 : std::max(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
    const qint64 bytesPerLine = ((qint64(size.width()) * depth + 31) >> 5) << 2;
    return bytesPerLine * size.height();
}

QString mebibytes(qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

PictureCheck withinWallpaperDecode(PictureCheck check)
{
    if (check && check.header->decodedBytes > kLargestDecodedWallpaper)
        return {std::nullopt, QStringLiteral("its %1 pixels take %2 MiB decoded, more than %3 MiB")
                                  .arg(sizeText(check.header->size), mebibytes(check.header->decodedBytes),
                                       mebibytes(kLargestDecodedWallpaper))};
    return check;
}

// Decodes the picture `check` read the header of, scaled down (see verifyPicture).
PictureCheck verifyPixels(QIODevice& device, PictureCheck check)
{
    if (!check) return check;
    const qint64 start = device.pos();
    const QSize size = check.header->size;
    QImageReader reader(&device, check.header->format);
    reader.setDecideFormatFromContent(false);
    if (size.width() > kVerifiedSide || size.height() > kVerifiedSide)
        reader.setScaledSize(size.scaled(kVerifiedSide, kVerifiedSide, Qt::KeepAspectRatio).expandedTo({1, 1}));
    bool decodes = !reader.read().isNull();
    if (decodes && check.header->format == "jpeg")
        decodes = device.seek(start) && jpegScansDecodeWhole(device, kLargestJpegScanState);
    device.seek(start);
    if (!decodes) return {std::nullopt, QStringLiteral("its pixels do not decode")};
    return check;
}

PictureCheck checkFile(const QString& path, PictureCheck (*check)(QIODevice&))
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("it cannot be read: ") + file.errorString()};
    return check(file);
}

}  // namespace

PictureCheck checkPicture(QIODevice& device)
{
    const qint64 start = device.pos();
    const QByteArray first = device.peek(kLongestMagic);
    const QByteArray format = formatOfMagic(first);
    if (format.isEmpty()) return {std::nullopt, QStringLiteral("its bytes are not a known picture format")};

    QImageReader reader(&device, format);
    reader.setDecideFormatFromContent(false);
    QSize size = reader.canRead() ? reader.size() : QSize();
    if (format == "gif" && size.isValid()) size = size.expandedTo(gifScreenSize(first));
    const QImage::Format decodedFormat = size.isValid() ? reader.imageFormat() : QImage::Format_Invalid;
    device.seek(start);
    if (!size.isValid() || size.isEmpty())
        return {std::nullopt, QStringLiteral("its %1 header cannot be read").arg(QString::fromLatin1(format))};
    if (qint64(size.width()) * size.height() > kLargestPicturePixels)
        return {std::nullopt, QStringLiteral("it declares %1 pixels, more than %2")
                                  .arg(sizeText(size), sizeText({kLargestPictureSide, kLargestPictureSide}))};
    return {PictureHeader{format, size, decodedBytes(size, decodedFormat)}, {}};
}

PictureCheck checkPictureFile(const QString& path) { return checkFile(path, checkPicture); }

PictureCheck verifyPicture(QIODevice& device) { return verifyPixels(device, checkPicture(device)); }

PictureCheck verifyPictureFile(const QString& path) { return checkFile(path, verifyPicture); }

PictureCheck checkWallpaper(QIODevice& device) { return withinWallpaperDecode(checkPicture(device)); }

PictureCheck checkWallpaperFile(const QString& path) { return checkFile(path, checkWallpaper); }

PictureCheck verifyWallpaper(QIODevice& device) { return verifyPixels(device, checkWallpaper(device)); }

PictureCheck verifyWallpaperFile(const QString& path) { return checkFile(path, verifyWallpaper); }

}  // namespace Platform

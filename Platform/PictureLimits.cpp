#include "PictureLimits.h"

#include <QFile>
#include <QImageReader>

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
// server sent: some accept almost anything. GIF is left out: Qt reads no size
// from its header.
constexpr std::array kMagics{
    Magic{QByteArrayView("\xFF\xD8\xFF", 3), 0, {}, "jpeg"},
    Magic{QByteArrayView("\x89PNG\r\n\x1A\n", 8), 0, {}, "png"},
    Magic{QByteArrayView("BM", 2), 0, {}, "bmp"},
    Magic{QByteArrayView("II*\0", 4), 0, {}, "tiff"},
    Magic{QByteArrayView("MM\0*", 4), 0, {}, "tiff"},
    Magic{QByteArrayView("RIFF", 4), 8, QByteArrayView("WEBP", 4), "webp"},
};
constexpr qsizetype kLongestMagic = 12;

QByteArray formatOfMagic(const QByteArray& first)
{
    for (const Magic& magic : kMagics) {
        if (first.startsWith(magic.start) && first.mid(magic.offset).startsWith(magic.more)) return magic.format;
    }
    return {};
}

QString sizeText(QSize size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

}  // namespace

PictureCheck checkPicture(QIODevice& device)
{
    const qint64 start = device.pos();
    const QByteArray format = formatOfMagic(device.peek(kLongestMagic));
    if (format.isEmpty()) return {std::nullopt, QStringLiteral("its bytes are not a known picture format")};

    QImageReader reader(&device, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    device.seek(start);
    if (!size.isValid() || size.isEmpty())
        return {std::nullopt, QStringLiteral("its %1 header cannot be read").arg(QString::fromLatin1(format))};
    if (qint64(size.width()) * size.height() > kLargestPicturePixels)
        return {std::nullopt, QStringLiteral("it declares %1 pixels, more than %2")
                                  .arg(sizeText(size), sizeText({kLargestPictureSide, kLargestPictureSide}))};
    return {PictureHeader{format, size}, {}};
}

PictureCheck checkPictureFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("it cannot be read: ") + file.errorString()};
    return checkPicture(file);
}

}  // namespace Platform

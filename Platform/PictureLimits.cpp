#include "PictureLimits.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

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

// A JPEG decoder that runs out of data makes up the rest of the picture and
// says so only in a warning. One that read the picture whole stopped right
// after its end-of-image marker, where Qt's reader leaves the device.
bool endsAtJpegEnd(QIODevice& device)
{
    const qint64 end = device.pos();
    return end >= 2 && device.seek(end - 2) && device.read(2) == QByteArrayView("\xFF\xD9", 2);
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
    device.seek(start);
    if (!size.isValid() || size.isEmpty())
        return {std::nullopt, QStringLiteral("its %1 header cannot be read").arg(QString::fromLatin1(format))};
    if (qint64(size.width()) * size.height() > kLargestPicturePixels)
        return {std::nullopt, QStringLiteral("it declares %1 pixels, more than %2")
                                  .arg(sizeText(size), sizeText({kLargestPictureSide, kLargestPictureSide}))};
    return {PictureHeader{format, size}, {}};
}

PictureCheck checkPictureFile(const QString& path) { return checkFile(path, checkPicture); }

PictureCheck verifyPicture(QIODevice& device)
{
    PictureCheck check = checkPicture(device);
    if (!check) return check;
    const qint64 start = device.pos();
    const QSize size = check.header->size;
    QImageReader reader(&device, check.header->format);
    reader.setDecideFormatFromContent(false);
    if (size.width() > kVerifiedSide || size.height() > kVerifiedSide)
        reader.setScaledSize(size.scaled(kVerifiedSide, kVerifiedSide, Qt::KeepAspectRatio).expandedTo({1, 1}));
    const bool decodes = !reader.read().isNull() && (check.header->format != "jpeg" || endsAtJpegEnd(device));
    device.seek(start);
    if (!decodes) return {std::nullopt, QStringLiteral("its pixels do not decode")};
    return check;
}

PictureCheck verifyPictureFile(const QString& path) { return checkFile(path, verifyPicture); }

}  // namespace Platform

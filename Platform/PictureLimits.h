#pragma once

#include <QSize>
#include <QString>

#include <optional>

class QIODevice;

namespace Platform {

// The largest picture this program decodes. A compressed file of a few bytes
// can declare any size, so a picture is measured by its header before a
// single pixel is decoded, and a larger one is refused.
inline constexpr int kLargestPictureSide = 16384;
inline constexpr qint64 kLargestPicturePixels = qint64(kLargestPictureSide) * kLargestPictureSide;

// The most memory a wallpaper may take decoded at full size, at four bytes a
// pixel at least, which is what the X11 root-window backend holds while it
// scales one. Qt's own allocation limit (QImageReader::allocationLimit) is the
// same 128 MiB by default and refuses beyond it: a limit of ours above Qt's
// would let through pictures that the backend's reader then refuses.
inline constexpr qint64 kLargestDecodedWallpaper = qint64(128) * 1024 * 1024;

// What a picture's first bytes and header say about it.
struct PictureHeader {
    QByteArray format;  // a QImageReader format name, such as "jpeg"
    QSize size;
    // What the picture takes decoded at full size: in the format Qt's reader
    // decodes it to, and four bytes a pixel at least.
    qint64 decodedBytes = 0;
};

// Reads the header of the picture at the start of `device` (left where it
// was): its format, recognised by its magic bytes and read by QImageReader,
// and its size. Why it cannot be decoded here when it cannot: not a picture
// format this program reads, no readable size, or more pixels than the limit.
// The text is plain English for log lines and error details.
struct PictureCheck {
    std::optional<PictureHeader> header;
    QString problem;  // empty when `header` is set

    explicit operator bool() const { return header.has_value(); }
};
PictureCheck checkPicture(QIODevice& device);
PictureCheck checkPictureFile(const QString& path);

// What verifyPicture decodes a picture within, in pixels a side.
inline constexpr int kVerifiedSide = 256;

// checkPicture, then a decode of the whole picture scaled to fit
// kVerifiedSide, which takes little memory (JPEG and PNG scale while they
// decode; a GIF is decoded at its size, within Qt's allocation limit). A
// header over junk and a picture cut short fail as "its pixels do not
// decode", also a JPEG whose missing or damaged data the decoder would make
// up (jpegScansDecodeWhole). Leaves `device` where it was. Reads every byte:
// run it on a worker.
PictureCheck verifyPicture(QIODevice& device);
PictureCheck verifyPictureFile(const QString& path);

// The same for a picture the desktop will show, which may be decoded at full
// size: besides, a picture beyond kLargestDecodedWallpaper fails. What the
// downloads of wallpapers keep and what the desktop backends that decode a
// picture themselves read.
PictureCheck checkWallpaper(QIODevice& device);
PictureCheck checkWallpaperFile(const QString& path);
PictureCheck verifyWallpaper(QIODevice& device);
PictureCheck verifyWallpaperFile(const QString& path);

}  // namespace Platform

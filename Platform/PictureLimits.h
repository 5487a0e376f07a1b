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

// What a picture's first bytes and header say about it.
struct PictureHeader {
    QByteArray format;  // a QImageReader format name, such as "jpeg"
    QSize size;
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
// decode". Leaves `device` where it was. Reads every byte: run it on a worker.
PictureCheck verifyPicture(QIODevice& device);
PictureCheck verifyPictureFile(const QString& path);

}  // namespace Platform

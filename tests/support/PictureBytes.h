#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace ZarnTest {

// A PNG's signature, its IHDR chunk declaring `size` (8-bit RGB) and the
// start of an IDAT chunk of `dataLength` bytes: all a decoder reads before
// the pixels, so a few dozen bytes declare any size.
inline QByteArray pngHeader(QSize size, quint32 dataLength = 0)
{
    const auto crc32 = [](const QByteArray& bytes) {
        std::uint32_t crc = 0xffffffffu;
        for (const char c : bytes) {
            crc ^= static_cast<std::uint8_t>(c);
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xffffffffu;
    };
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    QByteArray header = QByteArray("IHDR") + bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()));
    header += QByteArray("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, no filter, no interlace
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + bigEndian(13) + header + bigEndian(crc32(header)) +
           bigEndian(dataLength) + QByteArray("IDAT");
}

// A whole small picture in `format` ("PNG", "JPEG").
inline QByteArray pictureBytes(QSize size, Qt::GlobalColor colour, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

}  // namespace ZarnTest

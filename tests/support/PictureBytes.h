#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace ZarnTest {

// A PNG's signature, its IHDR chunk declaring `size` (RGB of `depth` bits a
// sample) and the start of an IDAT chunk of `dataLength` bytes: all a decoder
// reads before the pixels, so a few dozen bytes declare any size.
inline QByteArray pngHeader(QSize size, quint32 dataLength = 0, char depth = 8)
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
    header += depth + QByteArray("\x02\x00\x00\x00", 4);  // RGB, deflate, no filter, no interlace
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + bigEndian(13) + header + bigEndian(crc32(header)) +
           bigEndian(dataLength) + QByteArray("IDAT");
}

// A GIF of `image`, which has at most four colours. Each pixel's code
// follows a clear code, so every code stays three bits wide: a plain GIF
// that any decoder reads, without a compressor.
inline QByteArray gifBytes(const QImage& image)
{
    const auto little = [](int value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(quint16(value), bytes.data());
        return bytes;
    };
    QList<QRgb> palette;
    QByteArray codes;
    quint32 pending = 0;
    int pendingBits = 0;
    const auto put = [&](quint32 code) {
        pending |= code << pendingBits;
        for (pendingBits += 3; pendingBits >= 8; pendingBits -= 8, pending >>= 8) codes += char(pending & 0xff);
    };
    constexpr quint32 clear = 4, end = 5;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = image.pixel(x, y) | 0xff000000u;
            if (!palette.contains(colour)) palette << colour;
            put(clear);
            put(quint32(palette.indexOf(colour)));
        }
    }
    put(end);
    if (pendingBits > 0) codes += char(pending & 0xff);
    Q_ASSERT(palette.size() <= 4);
    palette.resize(4);

    QByteArray gif = "GIF89a" + little(image.width()) + little(image.height()) + QByteArray("\x81\0\0", 3);
    for (const QRgb colour : palette) gif += char(qRed(colour)) + QByteArray(1, char(qGreen(colour))) + char(qBlue(colour));
    gif += ',' + little(0) + little(0) + little(image.width()) + little(image.height()) + QByteArray("\0\x02", 2);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    return gif + QByteArray("\0;", 2);
}

// A whole small picture in `format` ("PNG", "JPEG", and "GIF" of at most four colours).
inline QByteArray pictureBytes(QSize size, Qt::GlobalColor colour, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (QByteArrayView(format) == "GIF") return gifBytes(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG's bytes up to the start of its pixel data (through its scan header),
// with its frame header declaring `size`: what reads as a JPEG of that size
// before a single pixel is decoded.
inline QByteArray jpegHeader(QSize size)
{
    QByteArray bytes = pictureBytes({16, 16}, Qt::gray, "JPEG");
    const qsizetype frame = bytes.indexOf("\xFF\xC0");  // baseline, as Qt writes it
    qToBigEndian(quint16(size.height()), bytes.data() + frame + 5);
    qToBigEndian(quint16(size.width()), bytes.data() + frame + 7);
    const qsizetype scan = bytes.indexOf("\xFF\xDA");
    return bytes.left(scan + 2 + qFromBigEndian<quint16>(bytes.constData() + scan + 2));
}

// A JPEG whose frame header declares `size` over the scan data of a 16 x 16
// picture and its end-of-image marker: a decoder runs out of data a few
// blocks in, and libjpeg makes up the rest.
inline QByteArray jpegWithShortScan(QSize size)
{
    const QByteArray header = jpegHeader(size);
    return header + pictureBytes({16, 16}, Qt::gray, "JPEG").mid(header.size());
}

}  // namespace ZarnTest

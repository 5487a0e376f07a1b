#pragma once

#include <QByteArray>
#include <QIODevice>

namespace ZarnTesting {

class CatalogueServer;

// "/bulk-images/<bytes>": a JPEG of exactly that many bytes under
// "image/jpeg", generated while it is sent, for measuring large downloads. It
// is a real picture (1920 x 1080, the same for every size) that decodes
// whole, padded to the size with application segments that decoders skip;
// sizes below the picture's own are refused (400).
void installBulkImageRoutes(CatalogueServer& server);

// Filler bytes (byte i is i % 251) as a device of `size` bytes that makes them on demand.
class FillerBytesDevice : public QIODevice {
public:
    explicit FillerBytesDevice(qint64 size, QObject* parent = nullptr);

    // Byte `offset` of every filler body.
    static char byteAt(qint64 offset) { return static_cast<char>(offset % 251); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 size_;
};

// The bulk route's picture of `size` bytes: the picture up to its end of
// image, then up to three 0xFF fill bytes (which may precede any marker) and
// APP15 segments of filler bytes, then the end-of-image marker.
class PaddedPictureDevice : public FillerBytesDevice {
public:
    // The size of the picture without padding: the least a body can have.
    static qint64 smallestSize();

    // `size` at least smallestSize().
    explicit PaddedPictureDevice(qint64 size, QObject* parent = nullptr);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    qint64 fill_ = 0;          // 0xFF bytes after the head
    qint64 segments_ = 0;      // APP15 segments after them
    qint64 lastSegment_ = 0;   // the last one's size, marker included
};

}  // namespace ZarnTesting

#pragma once

#include <QByteArray>
#include <QIODevice>

namespace ZarnTesting {

class CatalogueServer;

// "/bulk-images/<bytes>": an answer of exactly that many bytes under
// "image/jpeg", generated while it is sent, for measuring large downloads.
// The bytes are filler (byte i is i % 251), not a decodable picture.
void installBulkImageRoutes(CatalogueServer& server);

// The filler bytes as a device of `size` bytes that makes them on demand.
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

}  // namespace ZarnTesting

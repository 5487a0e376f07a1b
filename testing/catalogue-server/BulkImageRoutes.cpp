#include "BulkImageRoutes.h"

#include "CatalogueServer.h"
#include "JpegImage.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>

namespace ZarnTesting {

namespace {
constexpr qint64 kPeriod = 251;
// Whole periods, so a copy can start at any phase and run up to a period short.
constexpr qint64 kPatternSize = kPeriod * 1024;
constexpr qint64 kLargestBody = qint64(16) * 1024 * 1024 * 1024;
// An APP15 segment: its marker, then a length that counts itself and at most 65,533 bytes.
constexpr qint64 kLargestSegment = 2 + 65535;
constexpr qint64 kSegmentHead = 4;

const char* pattern()
{
    static const QByteArray bytes = [] {
        QByteArray result(kPatternSize + kPeriod, Qt::Uninitialized);
        for (qint64 i = 0; i < result.size(); ++i) result[i] = FillerBytesDevice::byteAt(i);
        return result;
    }();
    return bytes.constData();
}

const QByteArray& picture()
{
    static const QByteArray bytes = generateJpeg(1, QSize(1920, 1080));
    return bytes;
}

// The padding goes after the picture's scan, before its end-of-image marker:
// a reader of its header meets none of it, a decoder of its pixels all of it,
// as in a large picture.
qint64 pictureHeadSize() { return picture().size() - 2; }

// Copies what of `bytes`, at `at` of the body, lies in the piece [start, start + length).
void copyInto(char* piece, qint64 start, qint64 length, qint64 at, const char* bytes, qint64 size)
{
    const qint64 from = std::max(start, at), to = std::min(start + length, at + size);
    if (from < to) std::memcpy(piece + (from - start), bytes + (from - at), static_cast<size_t>(to - from));
}
}  // namespace

FillerBytesDevice::FillerBytesDevice(qint64 size, QObject* parent) : QIODevice(parent), size_(size)
{
    open(QIODevice::ReadOnly);
}

qint64 FillerBytesDevice::readData(char* data, qint64 maxSize)
{
    const qint64 start = pos();
    const qint64 total = qMin(maxSize, size_ - start);
    if (total <= 0) return 0;
    qint64 done = 0;
    while (done < total) {
        const qint64 phase = (start + done) % kPeriod;
        const qint64 run = qMin(total - done, kPatternSize);
        std::memcpy(data + done, pattern() + phase, static_cast<size_t>(run));
        done += run;
    }
    return total;
}

qint64 PaddedPictureDevice::smallestSize() { return picture().size(); }

PaddedPictureDevice::PaddedPictureDevice(qint64 size, QObject* parent) : FillerBytesDevice(size, parent)
{
    const qint64 padding = size - smallestSize();
    segments_ = (padding + kLargestSegment - 1) / kLargestSegment;
    lastSegment_ = padding - (segments_ - 1) * kLargestSegment;
    // Too short for a segment: fill bytes instead, which may precede any marker.
    if (segments_ > 0 && lastSegment_ < kSegmentHead) {
        fill_ = lastSegment_;
        --segments_;
        lastSegment_ = segments_ > 0 ? kLargestSegment : 0;
    }
}

qint64 PaddedPictureDevice::readData(char* data, qint64 maxSize)
{
    const qint64 start = pos();
    const qint64 total = FillerBytesDevice::readData(data, maxSize);
    if (total <= 0) return total;
    const QByteArray& bytes = picture();
    const qint64 head = pictureHeadSize();
    copyInto(data, start, total, 0, bytes.constData(), head);
    static constexpr std::array<char, 3> kFill{'\xFF', '\xFF', '\xFF'};
    copyInto(data, start, total, head, kFill.data(), fill_);
    const qint64 firstSegment = head + fill_;
    for (qint64 i = std::max<qint64>(0, (start - firstSegment) / kLargestSegment);
         i < segments_ && firstSegment + i * kLargestSegment < start + total; ++i) {
        const qint64 length = (i + 1 == segments_ ? lastSegment_ : kLargestSegment) - 2;
        const std::array<char, kSegmentHead> marker{'\xFF', '\xEF', char(length >> 8), char(length & 0xFF)};
        copyInto(data, start, total, firstSegment + i * kLargestSegment, marker.data(), kSegmentHead);
    }
    const qint64 rest = size() - (bytes.size() - head);
    copyInto(data, start, total, rest, bytes.constData() + head, bytes.size() - head);
    return total;
}

void installBulkImageRoutes(CatalogueServer& server)
{
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/bulk-images/([0-9]{1,12})")),
        .handler = [](const RouteRequest& request) {
            const qint64 size = request.captures.at(0).toLongLong();
            if (size > kLargestBody) return RouteResponse::error(400, QStringLiteral("at most 16 GiB"));
            if (size < PaddedPictureDevice::smallestSize())
                return RouteResponse::error(400, QStringLiteral("at least %1 bytes").arg(PaddedPictureDevice::smallestSize()));
            return RouteResponse{.contentType = "image/jpeg", .streamBody = [size] { return new PaddedPictureDevice(size); }};
        },
    });
}

}  // namespace ZarnTesting

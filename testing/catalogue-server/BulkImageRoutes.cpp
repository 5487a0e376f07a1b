#include "BulkImageRoutes.h"

#include "CatalogueServer.h"

#include <QRegularExpression>

#include <cstring>

namespace ZarnTesting {

namespace {
constexpr qint64 kPeriod = 251;
// Whole periods, so a copy can start at any phase and run up to a period short.
constexpr qint64 kPatternSize = kPeriod * 1024;
constexpr qint64 kLargestBody = qint64(16) * 1024 * 1024 * 1024;

const char* pattern()
{
    static const QByteArray bytes = [] {
        QByteArray result(kPatternSize + kPeriod, Qt::Uninitialized);
        for (qint64 i = 0; i < result.size(); ++i) result[i] = FillerBytesDevice::byteAt(i);
        return result;
    }();
    return bytes.constData();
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

void installBulkImageRoutes(CatalogueServer& server)
{
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/bulk-images/([0-9]{1,12})")),
        .handler = [](const RouteRequest& request) {
            const qint64 size = request.captures.at(0).toLongLong();
            if (size > kLargestBody) return RouteResponse::error(400, QStringLiteral("at most 16 GiB"));
            return RouteResponse{.contentType = "image/jpeg", .streamBody = [size] { return new FillerBytesDevice(size); }};
        },
    });
}

}  // namespace ZarnTesting

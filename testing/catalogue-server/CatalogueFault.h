#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QHttpServerResponder;
class QTcpSocket;
class QObject;

namespace ZarnTesting {

// A deviation from the normal answer of one path, set by a test. Unset parts
// keep the normal answer's.
struct CatalogueFault {
    std::optional<int> status;
    std::optional<QByteArray> body;
    std::optional<QByteArray> contentType;
    std::chrono::milliseconds delay{0};
    std::optional<int> times;  // applies this many times, then goes away; always when unset
    // The headers go out at once (after `delay`), the body in pieces of
    // `chunkSize` bytes, one every `chunkInterval`. With `stallAfter`, only that
    // many pieces are sent; the connection then stays open and silent.
    std::optional<qsizetype> chunkSize;
    std::chrono::milliseconds chunkInterval{0};
    std::optional<int> stallAfter;
    QList<std::pair<QByteArray, QByteArray>> headers;  // added to the answer's
    QList<QByteArray> removedHeaders;                  // names (any case) taken out of the answer's

    static CatalogueFault withStatus(int status, std::optional<QByteArray> body = std::nullopt);
    static CatalogueFault delayed(std::chrono::milliseconds delay);
    static CatalogueFault trickled(qsizetype chunkSize, std::chrono::milliseconds chunkInterval);
    static CatalogueFault withBody(QByteArray body);
    static CatalogueFault emptyBody();
    // An empty answer with `status` (301, 302, ...) and "Location: location".
    static CatalogueFault redirect(int status, QByteArray location);
    // JSON cut off in the middle of an object.
    static CatalogueFault malformedBody();
    // `length` bytes that are not valid UTF-8.
    static CatalogueFault nonUtf8Body(qsizetype length);
    // `length` bytes of plain ASCII text.
    static CatalogueFault oversizedBody(qsizetype length);

    // Whether the answer waits for a timer rather than going out at once.
    bool holdsBack() const { return delay.count() > 0 || chunkSize.has_value(); }
    // Writes `body` on `socket` after the head, paced as above; stops once the
    // client has closed the connection. `responder` is held until then, so that
    // the server reads no next request meanwhile. `context` owns the timers.
    void writeBody(std::shared_ptr<QHttpServerResponder> responder, QTcpSocket* socket, QByteArray body,
                   QObject* context) const;
};

}  // namespace ZarnTesting

/*
 * Builds ready-made faults for tests and writes a faulty answer's body in timed pieces. The
 * factories fill in just the parts that should differ. writeBody() sends everything at once or
 * starts a chain in which sendNextPiece() writes a piece and schedules itself again, with
 * PacedBody as the shared state.
 */
#include "CatalogueFault.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace ZarnTesting {

namespace {
// Kept alive by the shared pointer in the pending timer's callback, from one piece to the next.
struct PacedBody {
    std::shared_ptr<QHttpServerResponder> responder;
    QPointer<QTcpSocket> socket;
    QByteArray body;
    qsizetype chunkSize;
    std::chrono::milliseconds interval;
    std::optional<int> stallAfter;
    qsizetype offset = 0;
    int sent = 0;
};

void sendNextPiece(const std::shared_ptr<PacedBody>& paced, QObject* context)
{
    if (!paced->socket || paced->socket->state() != QAbstractSocket::ConnectedState) return;
    // The offset grows by whole chunks and may pass the end: 10 bytes in chunks of 4 go out as 4,
    // 4 and 2, leaving the offset at 12. A stallAfter of 0 sends no piece at all.
    if (paced->offset >= paced->body.size() || (paced->stallAfter && paced->sent >= *paced->stallAfter)) return;
    paced->socket->write(paced->body.mid(paced->offset, paced->chunkSize));
    // Pushes the piece out now, so that it does not wait in the buffer and merge with the next
    // one.
    paced->socket->flush();
    paced->offset += paced->chunkSize;
    ++paced->sent;
    // Destroying the context cancels the timer and with it the rest of the body.
    QTimer::singleShot(paced->interval, context, [paced, context] { sendNextPiece(paced, context); });
}
}  // namespace

CatalogueFault CatalogueFault::withStatus(int status, std::optional<QByteArray> body)
{
    return {.status = status, .body = std::move(body)};
}

CatalogueFault CatalogueFault::delayed(std::chrono::milliseconds delay) { return {.delay = delay}; }

CatalogueFault CatalogueFault::trickled(qsizetype chunkSize, std::chrono::milliseconds chunkInterval)
{
    return {.chunkSize = chunkSize, .chunkInterval = chunkInterval};
}

CatalogueFault CatalogueFault::withBody(QByteArray body) { return {.body = std::move(body)}; }

// A body that is set but empty replaces the normal one, whereas an unset body would keep it.
CatalogueFault CatalogueFault::emptyBody() { return withBody(QByteArray()); }

CatalogueFault CatalogueFault::redirect(int status, QByteArray location)
{
    return {.status = status, .body = QByteArray(), .headers = {{QByteArrayLiteral("Location"), std::move(location)}}};
}

CatalogueFault CatalogueFault::malformedBody() { return withBody(QByteArrayLiteral("{\"id\": 1001, \"imageUrl\": ")); }

CatalogueFault CatalogueFault::nonUtf8Body(qsizetype length)
{
    // 0xFF never occurs in UTF-8.
    return {.body = QByteArray(length, '\xff'), .contentType = QByteArrayLiteral("application/octet-stream")};
}

CatalogueFault CatalogueFault::oversizedBody(qsizetype length)
{
    QByteArray body;
    body.reserve(length);
    while (body.size() < length) body += static_cast<char>('a' + body.size() % 26);
    return {.body = body, .contentType = QByteArrayLiteral("text/plain")};
}

void CatalogueFault::writeBody(std::shared_ptr<QHttpServerResponder> responder, QTcpSocket* socket, QByteArray body,
                               QObject* context) const
{
    // A chunk size of zero or less would never advance the offset, so it counts as unpaced.
    if (!chunkSize || *chunkSize <= 0) {
        socket->write(body);
        return;
    }
    socket->flush();  // the head goes out now
    auto paced = std::make_shared<PacedBody>(PacedBody{.responder = std::move(responder),
                                                       .socket = socket,
                                                       .body = std::move(body),
                                                       .chunkSize = *chunkSize,
                                                       .interval = chunkInterval,
                                                       .stallAfter = stallAfter});
    // The first piece is written within this call; the interval applies from the second on.
    sendNextPiece(paced, context);
}

}  // namespace ZarnTesting

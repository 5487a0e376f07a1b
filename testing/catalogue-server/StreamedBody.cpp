#include "StreamedBody.h"

#include <QHttpServerResponder>
#include <QIODevice>
#include <QTcpSocket>

#include <memory>

namespace ZarnTesting {

namespace {
constexpr qint64 kChunkSize = 256 * 1024;
// Chunks are added while less than this waits in the socket.
constexpr qint64 kQueuedBytes = 1024 * 1024;
}  // namespace

void sendStreamed(QHttpServerResponder&& responder, int status, const QByteArray& contentType, QIODevice* body)
{
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    QTcpSocket* socket = pending->socket();
    pending->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    if (!contentType.isEmpty()) pending->writeHeader("Content-Type", contentType);
    pending->writeHeader("Content-Length", QByteArray::number(body->size()));
    // The first chunk ends the head; the rest go to the socket directly.
    pending->writeBody(body->read(kChunkSize));

    const auto pump = [pending, socket, body] {
        while (!body->atEnd() && socket->bytesToWrite() < kQueuedBytes) socket->write(body->read(kChunkSize));
        if (body->atEnd()) body->deleteLater();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, body, pump);
    QObject::connect(socket, &QObject::destroyed, body, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::disconnected, body, &QObject::deleteLater);
    pump();
}

}  // namespace ZarnTesting

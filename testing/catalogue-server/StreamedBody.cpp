/*
 * Pumps a device into a socket, refilling the queue whenever the socket reports bytes written.
 */
#include "StreamedBody.h"

#include <QIODevice>
#include <QTcpSocket>

namespace ZarnTesting {

namespace {
constexpr qint64 kChunkSize = 256 * 1024;
// Chunks are added while less than this waits in the socket.
constexpr qint64 kQueuedBytes = 1024 * 1024;
}  // namespace

void sendStreamed(QTcpSocket* socket, const QByteArray& head, QIODevice* body)
{
    socket->write(head);
    const auto pump = [socket, body] {
        while (!body->atEnd() && socket->bytesToWrite() < kQueuedBytes) socket->write(body->read(kChunkSize));
        if (body->atEnd()) body->deleteLater();
    };
    // With body as the context object, the connection ends when body is deleted, so pump cannot
    // run on a dead device.
    QObject::connect(socket, &QTcpSocket::bytesWritten, body, pump);
    QObject::connect(socket, &QObject::destroyed, body, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::disconnected, body, &QObject::deleteLater);
    pump();
}

}  // namespace ZarnTesting

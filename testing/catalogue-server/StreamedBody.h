#pragma once

#include <QByteArray>

class QIODevice;
class QTcpSocket;

namespace ZarnTesting {

// Answers with the bytes of `body` (a device that knows its size, taken over),
// read in chunks as the client takes them, so the answer is never held whole.
// (Qt 6.4's own QIODevice answer sends about a kilobyte per event-loop pass.)
// `head` is the answer's head, written first.
void sendStreamed(QTcpSocket* socket, const QByteArray& head, QIODevice* body);

}  // namespace ZarnTesting

#pragma once

#include <QByteArray>

class QHttpServerResponder;
class QIODevice;

namespace ZarnTesting {

// Answers with the bytes of `body` (a device that knows its size, taken over),
// read in chunks as the client takes them, so the answer is never held whole.
// (Qt 6.4's own QIODevice answer sends about a kilobyte per event-loop pass.)
void sendStreamed(QHttpServerResponder&& responder, int status, const QByteArray& contentType, QIODevice* body);

}  // namespace ZarnTesting

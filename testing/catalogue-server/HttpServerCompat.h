#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QObject;
class QTcpSocket;

namespace ZarnTesting {

// The few places where Qt HttpServer's API differs between Qt 6.4 and the
// later versions (6.5 hid the responder's socket and raw head writes; 6.8
// gave requests QHttpHeaders and the missing handler a context). The
// catalogue writes its answers on the connection itself (HttpAnswer.h), so
// that pacing, stalls and streaming behave alike in every version.

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

HttpHeaderList requestHeaders(const QHttpServerRequest& request);

using MissingRequestHandler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&&)>;
void setMissingRequestHandler(QHttpServer& server, QObject* context, MissingRequestHandler handler);

// The connection `request` came on, among the sockets of `server`'s listeners
// (GuardedTcpServer); null once it is gone.
QTcpSocket* connectionOf(const QHttpServer& server, const QHttpServerRequest& request, QHttpServerResponder& responder);

}  // namespace ZarnTesting

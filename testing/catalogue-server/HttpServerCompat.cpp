/*
 * Hides three Qt version differences behind one set of signatures: copying a request's headers
 * into a plain list, registering the fallback handler, and finding the socket a request came on.
 */
#include "HttpServerCompat.h"

#include "ConnectionGuard.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtGlobal>

namespace ZarnTesting {

HttpHeaderList requestHeaders(const QHttpServerRequest& request)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    HttpHeaderList headers;
    const QHttpHeaders& all = request.headers();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QLatin1StringView name = all.nameAt(i);
        // Copies name and value, so the list does not depend on the request's own header storage.
        headers.append({QByteArray(name.data(), name.size()), all.valueAt(i).toByteArray()});
    }
    return headers;
#else
    return request.headers();
#endif
}

void setMissingRequestHandler(QHttpServer& server, QObject* context, MissingRequestHandler handler)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    server.setMissingHandler(context, [handler = std::move(handler)](const QHttpServerRequest& request,
                                                                     QHttpServerResponder& responder) {
        // This Qt version hands over the responder as an lvalue, while MissingRequestHandler takes
        // an rvalue, hence the move.
        handler(request, std::move(responder));
    });
#else
    Q_UNUSED(context);
    server.setMissingHandler(std::move(handler));
#endif
}

QTcpSocket* connectionOf(const QHttpServer& server, const QHttpServerRequest& request, QHttpServerResponder& responder)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    Q_UNUSED(responder);
    for (QTcpServer* listener : server.servers()) {
        // Listeners of other types are skipped, since only GuardedTcpServer offers a lookup of its
        // sockets. The match is by the client's port number.
        const auto* guarded = qobject_cast<const GuardedTcpServer*>(listener);
        if (!guarded) continue;
        if (QTcpSocket* socket = guarded->connectionFrom(request.remotePort())) return socket;
    }
    return nullptr;
#else
    Q_UNUSED(server);
    Q_UNUSED(request);
    return responder.socket();
#endif
}

}  // namespace ZarnTesting

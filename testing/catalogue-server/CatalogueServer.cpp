/*
 * Serves the catalogue over HTTP on the loopback address, with faults that tests can set. Requests
 * reach handle() through the HTTP server's missing-request handler. It turns each into a
 * RouteRequest, lets route() find the answer among routes_, applies a fault if one is set for the
 * path, records the request and then writes the answer directly on the client's socket. The
 * constructor installs the routes, and start() must run before any address that points back at the
 * server is usable.
 */
#include "CatalogueServer.h"

#include "AnalyticsCollectorRoutes.h"
#include "BrowseRoutes.h"
#include "BulkImageRoutes.h"
#include "FavoriteRoutes.h"
#include "HttpAnswer.h"
#include "HttpServerCompat.h"
#include "ImageRoutes.h"
#include "LegacyRoutes.h"
#include "PublicAPIRoutes.h"
#include "RandomRoutes.h"
#include "StreamedBody.h"
#include "UpdateFeedRoutes.h"
#include "UserConfigRoutes.h"

#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace ZarnTesting {

namespace {
// The result is compared byte for byte with a route's method, so HEAD does not fall back to a GET
// route.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

// The length is passed in because a streamed body is not in response.body.
QByteArray headOf(const RouteResponse& response, qint64 bodyLength)
{
    HttpHeaderList headers;
    if (!response.contentType.isEmpty()) headers.append({"Content-Type", response.contentType});
    headers += response.headers;
    headers.append({"Content-Length", QByteArray::number(bodyLength)});
    return httpAnswerHead(response.status, headers);
}

void send(QTcpSocket* socket, const RouteResponse& response)
{
    if (response.streamBody) {
        QIODevice* body = response.streamBody();
        sendStreamed(socket, headOf(response, body->size()), body);
        return;
    }
    socket->write(headOf(response, response.body.size()) + response.body);
}
// A JSON object from `url`, waited for here (configuration only, before requests are served).
QJsonObject fetchJsonObject(const QUrl& url)
{
    // The local event loop turns the asynchronous request into a blocking call; other events of
    // this thread still run meanwhile. The transfer timeout makes a stalled request finish with an
    // error, which ends the loop.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion is deferred, so the reply can still be read below.
    reply->deleteLater();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (reply->error() != QNetworkReply::NoError || !document.isObject())
        throw std::runtime_error("cannot read " + url.toString().toStdString() + ": " + reply->errorString().toStdString());
    return document.object();
}
}  // namespace

CatalogueServer::CatalogueServer(QByteArray secret, const QString& cataloguePath, QObject* parent)
    : QObject(parent),
      catalogue_(Catalogue::load(cataloguePath)),
      verifier_(std::move(secret)),
      server_(std::make_unique<QHttpServer>())
{
    // Without this handler no request would reach the routes installed below, which live in
    // routes_ and not in the HTTP server.
    setMissingRequestHandler(*server_, this, [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        handle(request, std::move(responder));
    });
    // route() takes the first match, so the order of installation decides between patterns that
    // overlap.
    installPublicAPIRoutes(*this);
    installRandomRoutes(*this);
    installUserConfigRoutes(*this);
    installImageRoutes(*this);
    installVideoRoutes(*this);
    installBulkImageRoutes(*this);
    installAnalyticsCollectorRoutes(*this);
    installBrowseRoutes(*this);
    installLegacyRoutes(*this, legacySigningSecret());
    installFavoriteRoutes(*this, favorites_, favoriteHooks_);
    installUpdateFeedRoutes(*this, updateReleases_);
}

CatalogueServer::~CatalogueServer() = default;

QUrl CatalogueServer::start(quint16 port)
{
    auto tcpServer = std::make_unique<GuardedTcpServer>(limits_.connection);
    if (!tcpServer->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(port));
    // Port 0 lets the system choose a free port, so the address is built from the port actually
    // bound, after listen() has succeeded.
    serverURL_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(tcpServer->serverPort()));
    server_->bind(tcpServer.release());  // parents it to the HTTP server
    return serverURL_;
}

void CatalogueServer::stop()
{
    // Closing a listener only stops new connections. The established ones are aborted separately,
    // which drops them at once with any unsent data.
    for (QTcpServer* listener : server_->servers()) {
        listener->close();
        if (auto* guarded = qobject_cast<GuardedTcpServer*>(listener))
            for (QTcpSocket* connection : guarded->connections()) connection->abort();
    }
}

QUrl CatalogueServer::publicAPIBaseURL() const
{
    return QUrl(serverURL_.toString() + QStringLiteral("/v3"));
}

void CatalogueServer::addRoute(CatalogueRoute route) { routes_.push_back(std::move(route)); }

RouteAuthenticator CatalogueServer::bearerTokenAuthenticator() const
{
    // An empty result lets the request through. The claims are stored on the request for the
    // handler and for userAuthenticator(). The function captures the server and must not outlive
    // it.
    return [this](RouteRequest& request) -> std::optional<RouteResponse> {
        const auto result = verifier_.verify(request.header("authorization"));
        if (const auto* rejected = std::get_if<BearerTokenVerifier::Rejected>(&result))
            return RouteResponse::error(401, rejected->reason);
        request.claims = std::get<QJsonObject>(result);
        return std::nullopt;
    };
}

RouteAuthenticator CatalogueServer::userAuthenticator() const
{
    return [this, bearer = bearerTokenAuthenticator()](RouteRequest& request) -> std::optional<RouteResponse> {
        // The bearer check has to come first, since it fills in the claims that hold the user's
        // token.
        if (auto refusal = bearer(request)) return refusal;
        const QJsonValue authToken = request.claims.value(QStringLiteral("authToken"));
        if (!authToken.isString()) return RouteResponse::error(401, QStringLiteral("no user access token"));
        // Looked up at each request, so an identity service may be set after the routes are
        // installed.
        if (!accessTokens_) return RouteResponse::error(401, QStringLiteral("no identity service to verify users with"));
        const auto result = accessTokens_->verify(authToken.toString(), QDateTime::currentSecsSinceEpoch());
        if (const auto* rejected = std::get_if<AccessTokenVerifier::Rejected>(&result))
            return RouteResponse::error(401, rejected->reason);
        request.user = std::get<QJsonObject>(result).value(QStringLiteral("sub")).toString();
        return std::nullopt;
    };
}

void CatalogueServer::setIdentityService(QString issuer, QString audience, QJsonObject keySet)
{
    accessTokens_.emplace(std::move(issuer), std::move(audience), std::move(keySet));
}

void CatalogueServer::useIdentityService(const QUrl& issuer, const QString& audience)
{
    // The path is appended as text, so the issuer must come without a trailing slash. The issuer
    // name passed on below is the one the discovery document states, not this argument.
    const QJsonObject discovery = fetchJsonObject(QUrl(issuer.toString() + QStringLiteral("/.well-known/openid-configuration")));
    const QUrl jwksURL(discovery.value(QStringLiteral("jwks_uri")).toString());
    if (!jwksURL.isValid() || jwksURL.isRelative()) throw std::runtime_error("the identity service names no key set");
    setIdentityService(discovery.value(QStringLiteral("issuer")).toString(), audience, fetchJsonObject(jwksURL));
}

// Replaces an earlier fault of the same path, including what was left of its count. The path "*"
// stands for every path without a fault of its own.
void CatalogueServer::setFault(const QString& path, CatalogueFault fault) { faults_.insert(path, std::move(fault)); }

void CatalogueServer::clearFaults() { faults_.clear(); }

// Needs a started server for its first address. Three hops give /hops/0 (301) to /hops/1 (302) to
// /hops/2 (303) to the target; the sixth hop starts again at 301. The paths need no routes,
// because each fault overrides the status and body of the 404 answer. With no hops the target
// itself is returned.
QUrl CatalogueServer::setRedirectChain(int hops, const QUrl& target)
{
    static const QList<int> statuses{301, 302, 303, 307, 308};
    const auto path = [](int hop) { return QStringLiteral("/hops/%1").arg(hop); };
    for (int hop = 0; hop < hops; ++hop) {
        const QByteArray next = hop + 1 == hops ? target.toEncoded() : path(hop + 1).toLatin1();
        setFault(path(hop), CatalogueFault::redirect(statuses.at(hop % statuses.size()), next));
    }
    return hops == 0 ? target : QUrl(serverURL().toString() + path(0));
}

QList<CatalogueServer::RecordedRequest> CatalogueServer::requests(const QString& path) const
{
    // Copies, oldest first, of what record() has not yet evicted.
    QList<RecordedRequest> result;
    for (const RecordedRequest& recorded : requests_)
        if (recorded.request.path == path) result.push_back(recorded);
    return result;
}

void CatalogueServer::clearRequests()
{
    // Both are reset together, because record() evicts by the byte count.
    requests_.clear();
    recordedBodyBytes_ = 0;
}

void CatalogueServer::record(RecordedRequest recorded)
{
    recordedBodyBytes_ += recorded.request.body.size();
    requests_.push_back(std::move(recorded));
    // Drops the oldest requests until both limits hold, but keeps the newest even if its body
    // alone is too large. With a limit of 100 bytes, a body of 60 followed by one of 50 makes 110,
    // so the first goes and 50 remain.
    while (requests_.size() > 1 && (static_cast<qsizetype>(requests_.size()) > limits_.maximumRecordedRequests ||
                                    recordedBodyBytes_ > limits_.maximumRecordedBodyBytes)) {
        recordedBodyBytes_ -= requests_.front().request.body.size();
        requests_.pop_front();
    }
}

std::optional<CatalogueFault> CatalogueServer::takeFault(const QString& path)
{
    auto found = faults_.find(path);
    if (found == faults_.end()) found = faults_.find(QStringLiteral("*"));
    if (found == faults_.end()) return std::nullopt;
    // Copied before the entry may be erased. With times at 2, the first request leaves 1 and the
    // second reaches 0 and removes the fault; a "*" fault counts down across all the paths it
    // serves.
    CatalogueFault fault = *found;
    if (found->times && --*found->times <= 0) faults_.erase(found);
    return fault;
}

RouteResponse CatalogueServer::route(RouteRequest& request) const
{
    for (const CatalogueRoute& candidate : routes_) {
        if (candidate.method != request.method) continue;
        const QRegularExpressionMatch match = candidate.pattern.match(request.path);
        // The match must span the whole path, so a pattern for a prefix does not catch longer
        // paths.
        if (!match.hasMatch() || match.capturedLength() != request.path.size() || match.capturedStart() != 0) continue;
        // The first captured text is the whole match. Without it, "/bulk-images/5000" leaves
        // "5000" as capture 0.
        request.captures = match.capturedTexts().mid(1);
        if (candidate.authenticator) {
            // A refusal ends the search; later routes are not tried.
            if (auto refusal = candidate.authenticator(request)) return *refusal;
            request.authenticated = true;
        }
        return candidate.handler(request);
    }
    return RouteResponse::error(404, QStringLiteral("no route for %1").arg(request.path));
}

void CatalogueServer::handle(const QHttpServerRequest& incoming, QHttpServerResponder&& responder)
{
    RouteRequest request{
        .method = methodName(incoming.method()),
        .url = incoming.url(),
        .path = incoming.url().path(),
        .query = incoming.query(),
        .body = incoming.body(),
        .serverURL = serverURL_,
    };
    // Lower case is what RouteRequest::header() looks up. Of a repeated header, the last value
    // stays.
    for (const auto& [name, value] : requestHeaders(incoming)) request.headers.insert(name.toLower(), value);

    // The route runs before the fault is applied, so a handler's side effects happen even when its
    // answer is replaced, and faults also work on 401 and 404 answers.
    RouteResponse response = route(request);
    const std::optional<CatalogueFault> fault = takeFault(request.path);
    if (fault) {
        if (fault->status) response.status = *fault->status;
        if (fault->body) {
            response.body = *fault->body;
            // send() prefers a stream to the body, so it must go for the fault's body to be sent.
            response.streamBody = nullptr;
        }
        if (fault->contentType) response.contentType = *fault->contentType;
        // Removal comes before addition, so a fault can replace a header by naming it in both
        // lists. Content-Type and Content-Length are added later, in headOf(), and are not
        // affected.
        for (const QByteArray& name : fault->removedHeaders)
            response.headers.removeIf([&name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
        response.headers += fault->headers;
    }
    // Recorded before sending, with the status after the fault, so requests whose client has left
    // are kept too.
    record({request, response.status});

    // The client may give up first; then the socket is gone and nothing is sent.
    QPointer<QTcpSocket> socket = connectionOf(*server_, incoming, responder);
    if (!socket) return;
    if (!fault || !fault->holdsBack()) {
        send(socket, response);
        return;
    }
    // Shared so that the timer's callback, and then the paced body, can hold the responder while
    // the answer is pending.
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    // Reports a client that leaves during the delay. The callback below disconnects it first, so
    // leaving later is not reported.
    auto abandoned = std::make_shared<QMetaObject::Connection>(
        connect(socket, &QTcpSocket::disconnected, this, [this, path = request.path] { emit requestAbandoned(path); }));
    // The timer belongs to heldAnswers_, so destroying that object cancels the answers still
    // waiting.
    QTimer::singleShot(fault->delay, heldAnswers_.get(), [this, pending, socket, response, abandoned, fault = *fault] {
        QObject::disconnect(*abandoned);
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
        socket->write(headOf(response, response.body.size()));
        fault.writeBody(pending, socket, response.body, heldAnswers_.get());
    });
}

}  // namespace ZarnTesting

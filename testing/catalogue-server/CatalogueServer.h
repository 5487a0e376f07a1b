#pragma once

#include "AccessTokenVerifier.h"
#include "BearerTokenVerifier.h"
#include "Catalogue.h"
#include "CatalogueFault.h"
#include "CatalogueRoute.h"
#include "ConnectionGuard.h"
#include "FavoriteRoutes.h"
#include "LocalRelease.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace ZarnTesting {

// The local stand-in for the wallpaper service: a route table over Qt
// HttpServer, faults per path, and a record of the latest requests it received.
// Serves the public API and the newer API's configuration under "/v3",
// generated images under "/images", the live-photo videos under "/videos" and
// an analytics collector at "/analytics/events" and an update feed at
// "/updates/feed.xml". Requests that break its
// limits are refused before they reach a route.
class CatalogueServer : public QObject {
    Q_OBJECT
public:
    // `secret` verifies the public API's bearer tokens. Throws std::runtime_error
    // when the catalogue cannot be read.
    explicit CatalogueServer(QByteArray secret, const QString& cataloguePath = Catalogue::builtInPath(),
                             QObject* parent = nullptr);
    ~CatalogueServer() override;

    struct Limits {
        ConnectionLimits connection;
        // The request log keeps the newest requests within both bounds (and
        // always the newest one).
        qsizetype maximumRecordedRequests = 1000;
        qsizetype maximumRecordedBodyBytes = 64 * 1024 * 1024;
    };
    // Takes effect for connections accepted from then on; the log is trimmed
    // at the next request.
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // Listens on the loopback address (port 0: any free port) and returns the
    // server's origin, such as http://127.0.0.1:41234. Throws std::runtime_error.
    QUrl start(quint16 port = 0);
    // Stops listening and drops every open connection: clients meet a server
    // that is down until start() is called again (with the same port).
    void stop();
    QUrl serverURL() const { return serverURL_; }
    // The public API's base address: the origin with "/v3".
    QUrl publicAPIBaseURL() const;

    const Catalogue& catalogue() const { return catalogue_; }
    // Replaces the catalogue's remote configuration for the requests that follow.
    void setUserConfig(QJsonObject config) { catalogue_.setConfig(std::move(config)); }

    // Routes are tried in the order they were added; the first match answers.
    void addRoute(CatalogueRoute route);
    // Requires a valid "Authorization: Bearer" token; answers 401 otherwise.
    RouteAuthenticator bearerTokenAuthenticator() const;
    // The same, and its "authToken" must be a user access token that the
    // identity service issued for this server; the request's `user` is then
    // its subject. Answers 401 otherwise, and always before an identity
    // service is set.
    RouteAuthenticator userAuthenticator() const;

    // The identity service whose user access tokens are accepted: its issuer,
    // the audience they must be for (the content resource) and its key set.
    void setIdentityService(QString issuer, QString audience, QJsonObject keySet);
    // The same with the issuer's key set read from its discovery document
    // (waits for the answers). Throws std::runtime_error.
    void useIdentityService(const QUrl& issuer, const QString& audience);

    // The users' favourites; tests may read and change them.
    FavoriteTable& favorites() { return favorites_; }
    // The server's clock, which the favourites' "Date" and their arrival
    // times read: the system's, moved by `clockOffset` (a server whose clock
    // runs behind or ahead of the client's).
    QDateTime now() const { return QDateTime::currentDateTimeUtc().addSecs(clockOffset_.count()); }
    void setClockOffset(std::chrono::seconds offset) { clockOffset_ = offset; }
    // What a local run adds to the favourite routes.
    FavoriteHooks& favoriteHooks() { return favoriteHooks_; }

    // The releases the update feed offers, newest first (addLocalRelease);
    // none by default, an empty feed.
    LocalReleases& updateReleases() { return updateReleases_; }
    // The update feed's address.
    QUrl updateFeedURL() const { return QUrl(serverURL_.toString() + QStringLiteral("/updates/feed.xml")); }

    // `path` is a request path ("/v3/wallpapers/today"), or "*" for every path
    // that has no fault of its own.
    void setFault(const QString& path, CatalogueFault fault);
    void clearFaults();
    // "/hops/0" answers with a redirect to "/hops/1" and so on, `hops`
    // redirects in all (301, 302, 303, 307 and 308 in turn), the last to
    // `target`; returns the address of the first.
    QUrl setRedirectChain(int hops, const QUrl& target);

    struct RecordedRequest {
        RouteRequest request;
        int status = 0;
    };
    // The recorded requests, oldest first.
    QList<RecordedRequest> requests() const { return {requests_.begin(), requests_.end()}; }
    // The recorded requests whose path is `path`.
    QList<RecordedRequest> requests(const QString& path) const;
    void clearRequests();

signals:
    // The client closed the connection of a request whose answer a delay held back.
    void requestAbandoned(const QString& path);

private:
    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    RouteResponse route(RouteRequest& request) const;
    std::optional<CatalogueFault> takeFault(const QString& path);
    void record(RecordedRequest recorded);

    Catalogue catalogue_;
    BearerTokenVerifier verifier_;
    std::optional<AccessTokenVerifier> accessTokens_;
    FavoriteTable favorites_;
    FavoriteHooks favoriteHooks_;
    LocalReleases updateReleases_;
    std::unique_ptr<QHttpServer> server_;
    // Owns the timers of answers held back, which hold their responders: it
    // goes first, while the HTTP server they belong to still exists.
    std::unique_ptr<QObject> heldAnswers_ = std::make_unique<QObject>();
    QUrl serverURL_;
    std::vector<CatalogueRoute> routes_;
    QMap<QString, CatalogueFault> faults_;
    std::chrono::seconds clockOffset_{0};
    Limits limits_;
    std::deque<RecordedRequest> requests_;
    qsizetype recordedBodyBytes_ = 0;
};

}  // namespace ZarnTesting

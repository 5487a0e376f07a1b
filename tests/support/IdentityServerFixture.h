#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnTest {

// The local identity service (testing/identity-server, Node) in a child
// process on a free loopback port, with synchronous helpers for its test
// control routes. See testing/identity-server/README.md.
class IdentityServerFixture {
public:
    struct Options {
        // Without it the service answers none of its control routes.
        bool forTests = true;
        // Empty: the build settings' client id and resource.
        QString clientId;
        QString resource;
    };

    struct Tokens {
        QString idToken;
        QString accessToken;
        QString refreshToken;
        QString scope;
        qint64 expiresIn = 0;
    };

    IdentityServerFixture();
    explicit IdentityServerFixture(Options options);
    ~IdentityServerFixture();
    IdentityServerFixture(const IdentityServerFixture&) = delete;
    IdentityServerFixture& operator=(const IdentityServerFixture&) = delete;

    // Starts the service and waits for the line that names its address.
    bool start();
    // Stops it; its address then refuses connections.
    void stop();
    // What went wrong in the last call that failed.
    QString failure() const { return failure_; }

    QUrl baseUrl() const { return baseUrl_; }
    QUrl issuer() const;
    QUrl redirectUri() const;
    QString clientId() const { return options_.clientId; }
    QString resource() const { return options_.resource; }

    // Points this process's identity build settings at the service.
    void useForApplication() const;

    // The next `times` requests to `endpoint` (-1: all until reset, 0: clears
    // the fault) wait `delayMs` and are answered with `status` and `body`;
    // status 0 only delays.
    bool setFault(const QString& endpoint, int status, int delayMs = 0, int times = 1, const QJsonObject& body = {});
    bool setAccessTokenLifetime(qint64 seconds);
    // Requests to `endpoint` since start or reset; -1 on failure.
    int requestCount(const QString& endpoint);
    // A completed code flow for `account`; with `resource` the access token is
    // that resource's JWT, without it the default-audience token.
    std::optional<Tokens> signIn(const QString& account, const QString& resource = {}, const QString& scope = {});
    bool reset();

    // One request to the service, answered synchronously: status 0 with
    // `failure()` set when no HTTP answer came.
    struct Reply {
        int status = 0;
        QByteArray body;
        // The Location header of a redirect (redirects are never followed).
        QByteArray location;
        QJsonObject json() const;
    };
    Reply get(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    Reply post(const QString& path, const QJsonObject& body);
    Reply postForm(const QString& path, const QList<std::pair<QString, QString>>& fields);

    // The output of testing/identity-server/mint-id-tokens.js: key sets and
    // ID tokens by name (see its README); empty with `failure()` set when it fails.
    QJsonObject mintIdTokens(const QString& issuer, const QString& clientId, qint64 now);

private:
    Reply send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body);
    bool control(const QString& path, const QJsonObject& body);

    Options options_;
    QProcess process_;
    QNetworkAccessManager network_;
    QUrl baseUrl_;
    QString failure_;
};

}  // namespace ZarnTest

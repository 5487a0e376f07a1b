#pragma once

#include <QJsonArray>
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
        // The service prints a line for each one-time code it sends, kept for
        // standardError() (without it the service's standard error goes to the
        // test's own output).
        bool printCodes = false;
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
    // What the service wrote on standard error so far (with `printCodes`).
    QByteArray standardError();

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
    // The next `times` requests to `endpoint` are answered with a 200 whose
    // body never ends: one byte each `intervalMs`.
    bool setTrickle(const QString& endpoint, int intervalMs, int times = 1);
    bool setAccessTokenLifetime(qint64 seconds);
    // Requests to `endpoint` since start or reset; -1 on failure.
    int requestCount(const QString& endpoint);
    // A completed code flow for `account`; with `resource` the access token is
    // that resource's JWT, without it the default-audience token.
    std::optional<Tokens> signIn(const QString& account, const QString& resource = {}, const QString& scope = {});
    bool reset();

    // The experience, account and verification APIs ("/api/...").
    // The requests they received since start or reset, oldest first (the last
    // 100): {"method", "path" (decoded), "rawPath" (as sent, with the query),
    // "headers" (lower-case names), "body" (text), "json" (parsed, or null)}.
    QJsonArray apiRequests();
    // The newest of them; empty when there is none.
    QJsonObject lastApiRequest();
    // The next `times` requests to `path` (such as "/api/experience/submit";
    // -1: all until reset, 0: clears it) are answered with `status` and
    // exactly `body`.
    bool setApiFault(const QString& path, int status, const QByteArray& body = {}, int times = 1,
                     const QByteArray& contentType = "application/json");
    // Every one-time code the service "sent": {"channel" ("experience" or
    // "verification"), "identifier" {"type", "value"}, "code", "verificationId"}.
    QJsonArray sentCodes();
    // The code last sent to `value` (an address or number as the client sent
    // it); empty when none was.
    QString lastSentCode(const QString& value);
    // A new user of the APIs from profile fields ("id", "username",
    // "primaryEmail", "primaryPhone" (digits, no "+"), "name", "avatar",
    // "identities", "suspended"); answers its profile, empty on failure.
    QJsonObject addUser(const QJsonObject& fields);
    // A user's profile as the account API gives it, with "suspended"; empty
    // when there is no such user.
    QJsonObject user(const QString& id);
    // Moves the clock of the verification records, code attempts and code limits forward
    // (until reset).
    bool advanceApiClock(qint64 milliseconds);
    // Stops that clock: from now on (until reset) only advanceApiClock moves it.
    bool stopApiClock();
    // The test social connector's answer to the authorization code `code`:
    // the identity `socialUserId` with `details`.
    bool setSocialCode(const QString& code, const QString& socialUserId, const QJsonObject& details = {});
    // The test social connector and the key of its identities.
    static QString socialConnectorId() { return QStringLiteral("zarn-test-social"); }
    static QString socialTarget() { return QStringLiteral("wechat"); }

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
    Reply post(const QString& path, const QJsonObject& body, const QList<std::pair<QByteArray, QByteArray>>& headers = {});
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
    QByteArray standardError_;
};

}  // namespace ZarnTest

/*
 * Runs the identity service as a Node child process and drives it with blocking HTTP calls.
 * start() has to succeed first, because it learns the base URL from the service's output and
 * request paths are appended to that URL. get(), post() and postForm() build a request and pass it
 * to send(), which turns the asynchronous reply into a plain Reply; control() sits on post() for
 * routes where only a 200 counts as success. Reasons for failure go into one shared failure_
 * string, which a later success does not clear, so read it only after a call that failed.
 */
#include "IdentityServerFixture.h"

#include "BusDaemon.h"

#include "Platform/BuildSettings.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace ZarnTest {

namespace {

// One limit for three waits: each wait for output during the start, the whole run of the minting
// script, and an HTTP transfer, where it counts time without progress.
constexpr int kTransferTimeoutMs = 60000;

// install.sh puts a pinned Node.js in runtime/ when the system's is too old for the service.
QString nodeProgram()
{
    const QString pinned = QStringLiteral(ZARN_IDENTITY_SERVER_DIR "/runtime/node_modules/.bin/node");
    // isExecutable() is also false for a missing file, so without a pinned copy the configured
    // ZARN_NODE is used.
    return QFileInfo(pinned).isExecutable() ? pinned : QStringLiteral(ZARN_NODE);
}

}  // namespace

// A body that is not a JSON object, such as an array, plain text or nothing, gives an empty
// object. Callers therefore have to look at the status to tell an error from an answer with
// missing keys.
QJsonObject IdentityServerFixture::Reply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

IdentityServerFixture::IdentityServerFixture() : IdentityServerFixture(Options{}) {}

IdentityServerFixture::IdentityServerFixture(Options options) : options_(std::move(options))
{
    // Resolved once here, so the service's arguments, the accessors and useForApplication() agree
    // even if the build settings change later.
    if (options_.clientId.isEmpty()) options_.clientId = Platform::BuildSettings::identityClientId();
    if (options_.resource.isEmpty()) options_.resource = Platform::BuildSettings::identityResource();
    // The service is on the loopback interface, which a system-wide proxy could not reach.
    network_.setProxy(QNetworkProxy::NoProxy);
    // Without this Qt would follow redirects itself and send() could not report the Location
    // header.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

IdentityServerFixture::~IdentityServerFixture()
{
    stopProcess(process_);
}

// Returns true only after the service has printed its address, so requests can be sent straight
// away. The reading loop ends on that line or when the process is no longer running.
bool IdentityServerFixture::start()
{
    const QString directory = QStringLiteral(ZARN_IDENTITY_SERVER_DIR);
    // Port 0 lets the system choose a free port, so fixtures running side by side do not collide;
    // the chosen port is read back from the service's output below.
    QStringList arguments{directory + QStringLiteral("/server.js"), QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--client-id"), options_.clientId, QStringLiteral("--resource"),
                          options_.resource};
    if (options_.forTests) arguments << QStringLiteral("--for-tests");
    if (options_.printCodes) arguments << QStringLiteral("--print-codes");

    // Its warnings and errors go to the test's own output, unless the test reads them.
    process_.setProcessChannelMode(options_.printCodes ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process_.setWorkingDirectory(directory);
    endWithTest(process_);
    process_.start(nodeProgram(), arguments);
    if (!process_.waitForStarted()) {
        failure_ = QStringLiteral("node did not start: ") + process_.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("^Identity server listening on (http://\\S+)$"));
    while (process_.state() == QProcess::Running) {
        // Output can arrive in pieces. A line is read only once its newline is there; a partial
        // one stays in the buffer until a later wait brings the rest.
        if (!process_.canReadLine()) {
            process_.waitForReadyRead(kTransferTimeoutMs);
            continue;
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        const QRegularExpressionMatch match = listening.match(line);
        if (match.hasMatch()) {
            baseUrl_ = QUrl(match.captured(1));
            return true;
        }
    }
    failure_ = QStringLiteral("the identity server ended before it listened (exit code %1); "
                              "is `npm ci --prefix testing/identity-server` done?")
                   .arg(process_.exitCode());
    return false;
}

// Each call drains what has arrived and adds it to what earlier calls took, so the result is the
// full text and not only the new part. It does not wait for more. Without printCodes the channel
// is forwarded and the result stays empty.
QByteArray IdentityServerFixture::standardError()
{
    standardError_ += process_.readAllStandardError();
    return standardError_;
}

// baseUrl_ is kept, so a request made afterwards still goes to the old address and comes back with
// status 0.
void IdentityServerFixture::stop()
{
    stopProcess(process_);
}

// Runs a script of its own and not the running service, so it needs no start().
QJsonObject IdentityServerFixture::mintIdTokens(const QString& issuer, const QString& clientId, qint64 now)
{
    const QString directory = QStringLiteral(ZARN_IDENTITY_SERVER_DIR);
    QProcess minter;
    minter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    minter.start(nodeProgram(), {directory + QStringLiteral("/mint-id-tokens.js"), QStringLiteral("--issuer"), issuer,
                                 QStringLiteral("--client-id"), clientId, QStringLiteral("--now"), QString::number(now)});
    // Each check catches a different case: waitForFinished() is false on a time-out or a failed
    // start, the exit status shows a crash, and the exit code shows an error the script reported
    // itself. After a time-out the local QProcess kills the script when it is destroyed.
    if (!minter.waitForFinished(kTransferTimeoutMs) || minter.exitStatus() != QProcess::NormalExit ||
        minter.exitCode() != 0) {
        failure_ = QStringLiteral("mint-id-tokens.js failed: ") + minter.errorString();
        return {};
    }
    return QJsonDocument::fromJson(minter.readAllStandardOutput()).object();
}

// Useful only after start(): with an empty base URL the result is the relative "/oidc".
QUrl IdentityServerFixture::issuer() const
{
    return QUrl(baseUrl_.toString() + QStringLiteral("/oidc"));
}

QUrl IdentityServerFixture::redirectUri() const
{
    return QUrl(baseUrl_.toString() + QStringLiteral("/callback/default"));
}

// Works through this process's environment, so call it after start() has set the base URL and
// before the program reads its settings. Child processes started later inherit the values too.
void IdentityServerFixture::useForApplication() const
{
    qputenv("ZARN_IDENTITY_ENDPOINT", baseUrl_.toString().toUtf8());
    qputenv("ZARN_IDENTITY_CLIENT_ID", options_.clientId.toUtf8());
    qputenv("ZARN_IDENTITY_RESOURCE", options_.resource.toUtf8());
}

// Blocks by running a local event loop until the reply finishes. Other events of this thread are
// still handled meanwhile, so the test's timers and slots may run inside the call.
IdentityServerFixture::Reply IdentityServerFixture::send(QNetworkRequest request, const QByteArray& verb,
                                                         const QByteArray& body)
{
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = network_.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that is already finished may have emitted its signal before the connection was made,
    // and exec() would then not return.
    if (!reply->isFinished()) loop.exec();
    Reply result;
    // Without an HTTP answer the attribute is an invalid QVariant, whose toInt() is 0. An HTTP
    // error such as 404 keeps its status and leaves failure_ to the caller.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.location = reply->rawHeader("Location");
    if (result.status == 0) failure_ = reply->errorString();
    reply->deleteLater();
    return result;
}

IdentityServerFixture::Reply IdentityServerFixture::get(const QString& path,
                                                        const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    // The path is joined as URL text: it may carry a query, but values in it must already be
    // percent-encoded, as user() does.
    QNetworkRequest request(QUrl(baseUrl_.toString() + path));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    return send(request, "GET", {});
}

IdentityServerFixture::Reply IdentityServerFixture::post(const QString& path, const QJsonObject& body,
                                                         const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(QUrl(baseUrl_.toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Set after the default, so a caller's own Content-Type replaces it.
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    return send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

IdentityServerFixture::Reply IdentityServerFixture::postForm(const QString& path,
                                                             const QList<std::pair<QString, QString>>& fields)
{
    QUrlQuery form;
    // QUrlQuery leaves a "+" alone, and a form decoder reads that as a space, so values are
    // encoded first: "a+b" goes out as "a%2Bb". Keys are added unencoded.
    for (const auto& [key, value] : fields) form.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    QNetworkRequest request(QUrl(baseUrl_.toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return send(request, "POST", form.toString(QUrl::FullyEncoded).toUtf8());
}

bool IdentityServerFixture::control(const QString& path, const QJsonObject& body)
{
    const Reply reply = post(path, body);
    if (reply.status == 200) return true;
    // With status 0 send() has already stored the network error, which is kept.
    if (reply.status != 0)
        failure_ = QStringLiteral("%1 answered %2: %3").arg(path).arg(reply.status).arg(QString::fromUtf8(reply.body));
    return false;
}

bool IdentityServerFixture::setFault(const QString& endpoint, int status, int delayMs, int times,
                                     const QJsonObject& body)
{
    QJsonObject fault{{QStringLiteral("endpoint"), endpoint},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("delayMs"), delayMs},
                      {QStringLiteral("times"), times}};
    // An empty object counts as no body and is left out of the request.
    if (!body.isEmpty()) fault.insert(QStringLiteral("body"), body);
    return control(QStringLiteral("/__test/fault"), fault);
}

bool IdentityServerFixture::setTrickle(const QString& endpoint, int intervalMs, int times)
{
    // The same route as setFault(), with trickleMs in place of a status and a delay.
    return control(QStringLiteral("/__test/fault"), {{QStringLiteral("endpoint"), endpoint},
                                                     {QStringLiteral("trickleMs"), intervalMs},
                                                     {QStringLiteral("times"), times}});
}

bool IdentityServerFixture::setAccessTokenLifetime(qint64 seconds)
{
    return control(QStringLiteral("/__test/access-token-lifetime"), {{QStringLiteral("seconds"), seconds}});
}

bool IdentityServerFixture::reset()
{
    return control(QStringLiteral("/__test/reset"), {});
}

int IdentityServerFixture::requestCount(const QString& endpoint)
{
    const Reply reply = get(QStringLiteral("/__test/requests"));
    const QJsonValue count = reply.json().value(endpoint);
    // An endpoint missing from the answer gives an undefined value; without the isDouble() check
    // toInt() would report it as 0 requests.
    if (reply.status != 200 || !count.isDouble()) {
        failure_ = QStringLiteral("no request count for %1 (status %2)").arg(endpoint).arg(reply.status);
        return -1;
    }
    return count.toInt();
}

std::optional<IdentityServerFixture::Tokens> IdentityServerFixture::signIn(const QString& account,
                                                                           const QString& resource,
                                                                           const QString& scope)
{
    QJsonObject body{{QStringLiteral("account"), account}};
    // Empty arguments are left out and not sent as empty strings; a missing resource is what asks
    // for the default-audience token.
    if (!resource.isEmpty()) body.insert(QStringLiteral("resource"), resource);
    if (!scope.isEmpty()) body.insert(QStringLiteral("scope"), scope);
    const Reply reply = post(QStringLiteral("/__test/sign-in"), body);
    const QJsonObject json = reply.json();
    if (reply.status != 200) {
        if (reply.status != 0)
            failure_ = QStringLiteral("sign-in answered %1: %2").arg(reply.status).arg(json.value("error").toString());
        return std::nullopt;
    }
    // Filled by position, so the order must follow the fields of Tokens. The first four are all
    // strings, and a swap would still compile.
    return Tokens{json.value("id_token").toString(), json.value("access_token").toString(),
                  json.value("refresh_token").toString(), json.value("scope").toString(),
                  json.value("expires_in").toInteger()};
}

QJsonArray IdentityServerFixture::apiRequests()
{
    const Reply reply = get(QStringLiteral("/__test/api/requests"));
    if (reply.status != 200) failure_ = QStringLiteral("no recorded requests (status %1)").arg(reply.status);
    // Parsed here because Reply::json() gives only objects. An empty array can mean no requests or
    // a failed call; the latter also sets failure_.
    return QJsonDocument::fromJson(reply.body).array();
}

QJsonObject IdentityServerFixture::lastApiRequest()
{
    const QJsonArray requests = apiRequests();
    return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
}

bool IdentityServerFixture::setApiFault(const QString& path, int status, const QByteArray& body, int times,
                                        const QByteArray& contentType)
{
    // Base64 carries bytes that are not valid text through the JSON request unchanged: "hi"
    // travels as "aGk=".
    return control(QStringLiteral("/__test/api/fault"),
                   {{QStringLiteral("path"), path},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())},
                    {QStringLiteral("times"), times},
                    {QStringLiteral("contentType"), QString::fromLatin1(contentType)}});
}

QJsonArray IdentityServerFixture::sentCodes()
{
    const Reply reply = get(QStringLiteral("/__test/api/sent-codes"));
    if (reply.status != 200) failure_ = QStringLiteral("no sent codes (status %1)").arg(reply.status);
    return QJsonDocument::fromJson(reply.body).array();
}

QString IdentityServerFixture::lastSentCode(const QString& value)
{
    const QJsonArray codes = sentCodes();
    // Goes from the newest entry back, so of two codes sent to the same value the later one wins.
    // The index is signed: an empty list starts at -1 and skips the loop.
    for (qsizetype i = codes.size() - 1; i >= 0; --i) {
        const QJsonObject sent = codes.at(i).toObject();
        if (sent.value("identifier").toObject().value("value").toString() == value)
            return sent.value("code").toString();
    }
    failure_ = QStringLiteral("no code was sent to %1").arg(value);
    return {};
}

QJsonObject IdentityServerFixture::addUser(const QJsonObject& fields)
{
    const Reply reply = post(QStringLiteral("/__test/api/users"), fields);
    if (reply.status != 200) {
        failure_ = QStringLiteral("adding a user answered %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.body));
        return {};
    }
    return reply.json();
}

QJsonObject IdentityServerFixture::user(const QString& id)
{
    // Unencoded, an id such as "a&b" would end the parameter at the "&"; it is sent as "a%26b".
    const Reply reply = get(QStringLiteral("/__test/api/users?id=") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    return reply.status == 200 ? reply.json() : QJsonObject();
}

bool IdentityServerFixture::advanceApiClock(qint64 milliseconds)
{
    // Shares its route with stopApiClock(); the key in the body tells the two requests apart.
    return control(QStringLiteral("/__test/api/clock"), {{QStringLiteral("advanceMs"), milliseconds}});
}

bool IdentityServerFixture::stopApiClock()
{
    return control(QStringLiteral("/__test/api/clock"), {{QStringLiteral("stop"), true}});
}

bool IdentityServerFixture::setSocialCode(const QString& code, const QString& socialUserId,
                                          const QJsonObject& details)
{
    return control(QStringLiteral("/__test/api/social-code"), {{QStringLiteral("code"), code},
                                                                {QStringLiteral("userId"), socialUserId},
                                                                {QStringLiteral("details"), details}});
}

}  // namespace ZarnTest

#include "HTTPSession.h"

#include "CookieStorage.h"

#include "Platform/BoundedReplyBody.h"
#include "Platform/NetworkReplyGuard.h"
#include "Platform/RedirectRules.h"
#include "Platform/TransportFailure.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <atomic>

namespace ZarnKit {

namespace {
using State = HTTPSession::State;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

// Not among the retried failures: the same server would send the same body.
constexpr QNetworkReply::NetworkError kBodyTooLargeError = QNetworkReply::UnknownContentError;

quint64 nextTaskIdentifier()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// The scheme exactly as written ("ZARN" stays upper case; QUrl would lower it).
QString rawScheme(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0) return {};
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool other = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                           c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!letter && (i == 0 || !other)) return {};
    }
    return text.left(colon);
}


bool usesProxy(const QNetworkAccessManager& manager)
{
    QNetworkProxy proxy = manager.proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) proxy = QNetworkProxy::applicationProxy();
    return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
}

QNetworkReply* sendHop(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& method,
                       const HTTPHeaders& headers, const std::optional<QByteArray>& body)
{
    QNetworkRequest request(url);
    for (const HTTPHeaders::Field& field : headers) request.setRawHeader(field.name, field.value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (method == "GET" && !body) return manager.get(request);
    if (method == "HEAD" && !body) return manager.head(request);
    if (method == "POST" && body) return manager.post(request, *body);
    if (method == "PUT" && body) return manager.put(request, *body);
    if (body) return manager.sendCustomRequest(request, method, *body);
    return manager.sendCustomRequest(request, method);
}

HTTPResponse responseOf(QNetworkReply& reply, Platform::BoundedReplyBody& body, const QByteArray& method, int status)
{
    HTTPResponse response{.statusCode = status, .url = reply.url(), .body = body.takeBody(), .requestMethod = method};
    for (const auto& [name, value] : reply.rawHeaderPairs()) response.headers.update(name, value);
    return response;
}

// How the next hop of a redirect is sent: 303 (and a POST under 301 or 302)
// becomes a body-less GET; credentials stay with their origin.
void prepareRedirectHop(int status, const QUrl& from, const QUrl& to, QByteArray& method, HTTPHeaders& headers,
                        std::optional<QByteArray>& body)
{
    const bool toGet = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (toGet) {
        method = "GET";
        body.reset();
        headers.remove("Content-Type");
        headers.remove("Content-Length");
    }
    if (!Platform::RedirectRules::isSameOrigin(from, to))
        for (const QByteArray& name : Platform::RedirectRules::credentialHeaders()) headers.remove(name);
}

struct TaskResult {
    HTTPTaskInfo info;
    std::optional<HTTPResponse> response;
    std::optional<HTTPError> error;
};

class Monitors {
public:
    explicit Monitors(const State& state) : monitors_(state.configuration.eventMonitors) {}

    // Nothing to tell: the metrics need not be gathered.
    bool isEmpty() const { return monitors_.isEmpty(); }

    template <typename F>
    void notify(F&& f) const
    {
        for (const auto& monitor : monitors_) f(*monitor);
    }

private:
    const QList<std::shared_ptr<HTTPEventMonitor>>& monitors_;
};

// One try: the hops of its redirects, each with its own time-out.
QCoro::Task<TaskResult> runTask(const State& state, const HTTPRequest& request, const QUrl& url,
                                const QString& urlText, int retryCount, const Platform::CancellationToken& token)
{
    const Monitors monitors(state);
    const bool observed = !monitors.isEmpty();
    const auto now = [observed] { return observed ? Platform::Timestamp::now() : Platform::Timestamp(); };
    HTTPTaskMetrics metrics{.taskStart = now()};
    std::optional<QByteArray> body = request.body;
    QString currentText = urlText;
    TaskResult result{.info = {.identifier = nextTaskIdentifier(), .retryCount = retryCount, .originalURL = url,
                               .method = request.method, .currentURL = url, .requestHeaders = request.headers}};
    HTTPTaskInfo& info = result.info;

    while (true) {
        HTTPTransactionMetrics transaction{.requestURL = info.currentURL, .fetchStart = now()};
        if (state.configuration.locallyAnsweredSchemes.contains(rawScheme(currentText))) {
            HTTPResponse answer{.statusCode = 418, .url = info.currentURL, .requestMethod = info.method};
            transaction.fetchType = HTTPTransactionMetrics::FetchType::localAnswer;
            transaction.responseEnd = now();
            transaction.response = answer;
            metrics.transactions.push_back(std::move(transaction));
            info.response = answer;
            result.response = std::move(answer);
            break;
        }

        QNetworkAccessManager* manager = state.manager;
        if (!manager) {
            result.error = HTTPError::transport(QNetworkReply::OperationNotImplementedError,
                                                QStringLiteral("The session's network manager is gone."), info.currentURL);
            break;
        }
        Q_ASSERT(QThread::currentThread() == manager->thread());
        if (observed) transaction.proxyConnection = usesProxy(*manager);
        const ReplyPointer reply(sendHop(*manager, info.currentURL, info.method, info.requestHeaders, body));
        auto* bodyReader = new Platform::BoundedReplyBody(reply.get(), request.maximumBodySize);
        const auto* guard = new Platform::NetworkReplyGuard(reply.get(), state.configuration.requestTimeout, token);
        monitors.notify([&](HTTPEventMonitor& m) { m.taskDidSendRequest(info); });
        co_await reply.get();
        transaction.responseEnd = now();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (guard->outcome() == Platform::NetworkReplyGuard::Outcome::cancelled || token.isCancelled()) {
            result.error = HTTPError::cancelled(info.currentURL);
        } else if (guard->outcome() == Platform::NetworkReplyGuard::Outcome::timedOut) {
            result.error = HTTPError::timedOut(info.currentURL);
        } else if (bodyReader->outcome() == Platform::BoundedReplyBody::Outcome::tooLarge) {
            result.error = HTTPError::transport(
                kBodyTooLargeError,
                QStringLiteral("The answer is larger than %1 bytes.").arg(request.maximumBodySize), info.currentURL);
        } else if (!bodyReader->endedTransfer() && Platform::isTransportFailure(reply->error(), status)) {
            result.error = HTTPError::transport(reply->error(), reply->errorString(), info.currentURL);
        }
        if (result.error) {
            metrics.transactions.push_back(std::move(transaction));
            break;
        }

        HTTPResponse response = responseOf(*reply, *bodyReader, info.method, status.toInt());
        if (reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool())
            transaction.fetchType = HTTPTransactionMetrics::FetchType::localCache;
        transaction.networkProtocolName = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
                                              ? QStringLiteral("h2")
                                              : QStringLiteral("http/1.1");
        transaction.response = response;
        metrics.transactions.push_back(std::move(transaction));
        info.response = response;

        const auto location = response.headers.value("Location");
        if (request.redirects == RedirectHandling::stop ||
            !Platform::RedirectRules::isRedirectStatus(response.statusCode) || !location) {
            result.response = std::move(response);
            break;
        }
        const QString locationText = QString::fromUtf8(*location);
        const QUrl next = info.currentURL.resolved(QUrl(locationText));
        if (!next.isValid()) {  // nowhere to go: the redirect itself is the answer
            result.response = std::move(response);
            break;
        }
        const bool answeredLocally = state.configuration.locallyAnsweredSchemes.contains(rawScheme(locationText));
        if (const auto refusal = Platform::RedirectRules::refusalReason(info.currentURL, next);
            refusal && !answeredLocally) {
            result.error = HTTPError::transport(Platform::RedirectRules::kRefusedRedirectError, *refusal,
                                                info.currentURL);
            break;
        }
        if (metrics.redirectCount >= state.configuration.maximumRedirects) {
            result.error = HTTPError::transport(QNetworkReply::TooManyRedirectsError,
                                                QStringLiteral("Too many redirects."), info.currentURL);
            break;
        }
        ++metrics.redirectCount;
        monitors.notify([&](HTTPEventMonitor& m) { m.taskWillPerformRedirection(info, response, next); });
        prepareRedirectHop(response.statusCode, info.currentURL, next, info.method, info.requestHeaders, body);
        currentText = rawScheme(locationText).isEmpty() ? next.toString(QUrl::FullyEncoded) : locationText;
        info.currentURL = next;
    }

    metrics.taskEnd = now();
    monitors.notify([&](HTTPEventMonitor& m) { m.taskDidFinishCollectingMetrics(info, metrics); });
    const HTTPError* error = result.error ? &*result.error : nullptr;
    monitors.notify([&](HTTPEventMonitor& m) { m.taskDidComplete(info, error); });
    co_return result;
}

QCoro::Task<HTTPResponse> perform(std::shared_ptr<const State> state, HTTPRequest request,
                                  Platform::CancellationToken token)
{
    const Monitors monitors(*state);
    const auto fail = [&](const HTTPError& error) {
        monitors.notify([&](HTTPEventMonitor& m) { m.requestDidFail(request, error); });
        return error;
    };

    const std::optional<QUrl> url = request.url.url();
    if (!url) throw fail(HTTPError::invalidURL(request.url.text()));
    if (request.body && !request.headers.contains("Content-Type"))
        request.headers.update("Content-Type", "application/json");
    const HTTPRetryPolicy& policy = request.retryPolicy ? *request.retryPolicy : state->configuration.retryPolicy;
    const QList<QByteArray> acceptable = acceptableContentTypes(request.headers);

    for (int retryCount = 0;; ++retryCount) {
        if (token.isCancelled()) throw fail(HTTPError::cancelled(*url));
        TaskResult result = co_await runTask(*state, request, *url, request.url.text(), retryCount, token);
        if (!result.error && request.validate) {
            try {
                result.response->validate(acceptable);
            } catch (const HTTPError& error) {
                result.error = error;
            }
        }
        if (!result.error) co_return std::move(*result.response);

        if (!policy.shouldRetry(request.method, *result.error, retryCount)) throw fail(*result.error);
        const std::chrono::milliseconds delay = policy.delayBeforeRetry(retryCount);
        monitors.notify([&](HTTPEventMonitor& m) { m.requestWillRetry(result.info, *result.error, delay); });
        bool cancelled = false;
        try {
            co_await state->configuration.sleep(delay, token);
        } catch (const Platform::CancelledError&) {
            cancelled = true;
        }
        if (cancelled || token.isCancelled()) throw fail(HTTPError::cancelled(*url));
    }
}
}  // namespace

HTTPSession& HTTPSession::shared()
{
    static HTTPSession* session = [] {
        Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
        // Goes with the application, while Qt's network layer is still there.
        auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
        // A jar that a sign-out can list and empty (CookieStorage::shared()).
        manager->setCookieJar(new CookieStorage(manager));
        return new HTTPSession(manager);
    }();
    return *session;
}

HTTPSessionConfiguration HTTPSession::signInConfiguration()
{
    return {.locallyAnsweredSchemes = {kAppScheme}};
}

HTTPSession& HTTPSession::signIn()
{
    static HTTPSession* session = new HTTPSession(shared().manager(), signInConfiguration());
    return *session;
}

HTTPSession::HTTPSession(QNetworkAccessManager* manager, HTTPSessionConfiguration configuration)
    : state_(std::make_shared<const State>(State{manager, std::move(configuration)}))
{
}

void HTTPSession::notifyFailure(const State& state, const HTTPRequest& request, const HTTPError& error)
{
    Monitors(state).notify([&](HTTPEventMonitor& m) { m.requestDidFail(request, error); });
}

QCoro::Task<HTTPResponse> HTTPSession::send(HTTPRequest request, Platform::CancellationToken token) const
{
    return perform(state_, std::move(request), std::move(token));
}

}  // namespace ZarnKit

/*
 * Carries a request from its address to an answer or an HTTPError. perform() holds the retry loop
 * and the one deadline; each turn runs runTask(), which sends a single try through
 * Platform::sendFollowingRedirects and follows its hops in three callbacks. The callbacks write to
 * the same info, metrics and result that runTask() reports to the monitors and returns. Validation
 * comes after that, in perform(), so a bad status can lead to a retry. The shared and sign-in
 * sessions are made once and use one network manager.
 */
#include "HTTPSession.h"

#include "CookieStorage.h"

#include "Platform/BoundedReplyBody.h"
#include "Platform/RedirectLoop.h"
#include "Platform/RedirectRules.h"
#include "Platform/TransferDeadlines.h"
#include "Platform/TransportFailure.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <atomic>

namespace ZarnKit {

namespace {
using State = HTTPSession::State;

// Not among the retried failures: the same server would send the same body.
constexpr QNetworkReply::NetworkError kBodyTooLargeError = QNetworkReply::UnknownContentError;

// Counts from 1 across all sessions; being atomic, it gives no number twice even from several
// threads. Each retry takes a new one.
quint64 nextTaskIdentifier()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

bool usesProxy(const QNetworkAccessManager& manager)
{
    QNetworkProxy proxy = manager.proxy();
    // DefaultProxy on the manager means that the application's proxy applies, so that one is
    // looked up. If it is DefaultProxy too, the answer is no proxy.
    if (proxy.type() == QNetworkProxy::DefaultProxy) proxy = QNetworkProxy::applicationProxy();
    return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
}

Platform::Hop hopOf(const QUrl& url, const QByteArray& method, const HTTPHeaders& headers,
                    const std::optional<QByteArray>& body)
{
    Platform::Hop hop{.request = QNetworkRequest(url), .method = method, .body = body};
    for (const HTTPHeaders::Field& field : headers) hop.request.setRawHeader(field.name, field.value);
    return hop;
}

HTTPHeaders headersOf(const QNetworkRequest& request)
{
    HTTPHeaders headers;
    for (const QByteArray& name : request.rawHeaderList()) headers.update(name, request.rawHeader(name));
    return headers;
}

HTTPResponse responseOf(QNetworkReply& reply, Platform::BoundedReplyBody& body, const QByteArray& method, int status)
{
    HTTPResponse response{.statusCode = status, .url = reply.url(), .body = body.takeBody(), .requestMethod = method};
    // Pairs whose names differ only in case fall into one field, which keeps the first position
    // and the last value.
    for (const auto& [name, value] : reply.rawHeaderPairs()) response.headers.update(name, value);
    return response;
}

// runTask() drops the response when it sets an error, but perform() can add a validation error
// beside a response. Test the error first.
struct TaskResult {
    HTTPTaskInfo info;
    std::optional<HTTPResponse> response;
    std::optional<HTTPError> error;
};

// Calls the monitors in the order of the configuration. It keeps a reference into the State, which
// therefore has to outlive it.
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

// Status 418 lies outside 200 to 299, so a request with validation on ends in an error that
// carries this URL, while one with validation off gets the answer itself.
HTTPResponse localAnswer(const HTTPTaskInfo& info)
{
    return {.statusCode = 418, .url = info.currentURL, .requestMethod = info.method};
}

// One try: the hops of its redirects, each with its own idle time-out, all
// within the request's deadline.
QCoro::Task<TaskResult> runTask(const State& state, const HTTPRequest& request, const QUrl& url,
                                const QString& urlText, int retryCount, const Platform::CancellationToken& token,
                                QDeadlineTimer deadline)
{
    const Monitors monitors(state);
    const bool observed = !monitors.isEmpty();
    // The clock is read only if a monitor will see the times; without one, the metrics code below
    // runs the same way on default timestamps.
    const auto now = [observed] { return observed ? Platform::Timestamp::now() : Platform::Timestamp(); };
    HTTPTaskMetrics metrics{.taskStart = now()};
    TaskResult result{.info = {.identifier = nextTaskIdentifier(), .retryCount = retryCount, .originalURL = url,
                               .method = request.method, .currentURL = url, .requestHeaders = request.headers}};
    // An alias into the result, so what the callbacks record here is also what perform() receives.
    HTTPTaskInfo& info = result.info;
    // Builds the answer from info as it is at the call, so the current URL and method must be set
    // before.
    const auto answerLocally = [&] {
        const HTTPResponse answer = localAnswer(info);
        HTTPTransactionMetrics transaction{.requestURL = info.currentURL, .fetchStart = now()};
        transaction.fetchType = HTTPTransactionMetrics::FetchType::localAnswer;
        transaction.responseEnd = now();
        transaction.response = answer;
        metrics.transactions.push_back(std::move(transaction));
        info.response = answer;
        result.response = answer;
    };

    // The scheme is taken from the caller's text because QUrl lower-cases schemes when it parses,
    // while this list is compared with case. This branch needs no network manager.
    if (state.configuration.locallyAnsweredSchemes.contains(Platform::rawScheme(urlText))) {
        answerLocally();
    } else {
        // Refilled by the sent callback for each hop and moved into the metrics by the ended
        // callback.
        HTTPTransactionMetrics transaction;
        // The callbacks refer to locals of this coroutine, which stay alive in its frame while it
        // waits for the loop below.
        const Platform::RedirectOptions options{
            .maximumRedirects = state.configuration.maximumRedirects,
            .followRedirects = request.redirects != RedirectHandling::stop,
            .locallyAnsweredSchemes = state.configuration.locallyAnsweredSchemes,
            .sent =
                [&](QNetworkReply&, const Platform::Hop& hop) {
                    // After a redirect the hop can differ from the request in URL, method and
                    // headers, so the record is taken from the hop.
                    info.currentURL = hop.url();
                    info.method = hop.method;
                    info.requestHeaders = headersOf(hop.request);
                    transaction = {.requestURL = info.currentURL, .fetchStart = now()};
                    if (observed && state.manager) transaction.proxyConnection = usesProxy(*state.manager);
                    monitors.notify([&](HTTPEventMonitor& m) { m.taskDidSendRequest(info); });
                },
            .ended =
                [&](QNetworkReply& reply, const Platform::Hop&, Platform::BoundedReplyBody& body) {
                    transaction.responseEnd = now();
                    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
                    // reply.error() counts only if the body reader did not end the transfer
                    // itself, since a reply aborted on purpose carries an error too.
                    const bool failed = body.outcome() == Platform::BoundedReplyBody::Outcome::tooLarge ||
                                        (!body.endedTransfer() && Platform::isTransportFailure(reply.error(), status));
                    // A reply without an HTTP status yields no response; if it is the only hop,
                    // the answered case below turns that into a transport error.
                    if (!failed && status.isValid()) {
                        HTTPResponse response = responseOf(reply, body, info.method, status.toInt());
                        if (reply.attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool())
                            transaction.fetchType = HTTPTransactionMetrics::FetchType::localCache;
                        transaction.networkProtocolName =
                            reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool() ? QStringLiteral("h2")
                                                                                             : QStringLiteral("http/1.1");
                        transaction.response = response;
                        info.response = response;
                        // Moved last, after the copies for the transaction and info are made. A
                        // later hop's answer replaces it, so the final one remains.
                        result.response = std::move(response);
                    }
                    metrics.transactions.push_back(std::move(transaction));
                },
            .willFollow =
                [&](QNetworkReply&, const Platform::Hop&, const QUrl& next) {
                    ++metrics.redirectCount;
                    // Relies on the ended callback having run first for this hop: the redirect
                    // answer passed on is the one stored there.
                    monitors.notify([&](HTTPEventMonitor& m) { m.taskWillPerformRedirection(info, *result.response, next); });
                },
        };
        // The idle time-out applies to each hop, while the deadline is the one perform() set for
        // the whole request.
        const Platform::TransferLimits limits{.idleTimeout = state.configuration.requestTimeout,
                                              .deadline = deadline,
                                              .perMiB = request.deadlinePerMiB,
                                              .cancellation = token};
        // The manager is held by a QPointer, which becomes null when the manager is destroyed, so
        // a session can outlast it and still fail in order.
        if (!state.manager) {
            result.error = HTTPError::transport(QNetworkReply::OperationNotImplementedError,
                                                QStringLiteral("The session's network manager is gone."), info.currentURL);
        } else {
            Platform::Hop first = hopOf(url, request.method, request.headers, request.body);
            const Platform::RedirectOutcome outcome = co_await Platform::sendFollowingRedirects(
                state.manager, std::move(first), limits, request.maximumBodySize, options);
            using End = Platform::RedirectOutcome::End;
            switch (outcome.end) {
            case End::cancelled: result.error = HTTPError::cancelled(info.currentURL); break;
            case End::timedOut: result.error = HTTPError::timedOut(info.currentURL); break;
            case End::refused:
                result.error = HTTPError::transport(Platform::RedirectRules::kRefusedRedirectError, outcome.reason,
                                                    info.currentURL);
                break;
            case End::tooManyRedirects:
                result.error = HTTPError::transport(QNetworkReply::TooManyRedirectsError, outcome.reason, info.currentURL);
                break;
            case End::managerGone:
                result.error = HTTPError::transport(QNetworkReply::OperationNotImplementedError,
                                                    QStringLiteral("The session's network manager is gone."),
                                                    info.currentURL);
                break;
            case End::locallyAnswered:
                // This hop was not sent, so info still describes the one before it. It has to be
                // updated before answerLocally() reads it.
                info.currentURL = outcome.hop.url();
                info.method = outcome.hop.method;
                info.requestHeaders = headersOf(outcome.hop.request);
                answerLocally();
                break;
            case End::answered: {
                QNetworkReply& reply = *outcome.reply;
                // The ended callback has already taken the body's bytes into the response; only
                // the outcome is read here.
                const Platform::BoundedReplyBody& body = *outcome.body;
                const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (body.outcome() == Platform::BoundedReplyBody::Outcome::tooLarge) {
                    result.error = HTTPError::transport(
                        kBodyTooLargeError,
                        QStringLiteral("The answer is larger than %1 bytes.").arg(request.maximumBodySize),
                        info.currentURL);
                } else if (!result.response ||
                           (!body.endedTransfer() && Platform::isTransportFailure(reply.error(), status))) {
                    result.error = HTTPError::transport(reply.error(), reply.errorString(), info.currentURL);
                }
                break;
            }
            }
        }
        // A redirect answer from an earlier hop may still be stored when a later hop fails; it
        // must not pass for the final one.
        if (result.error) result.response.reset();
    }

    metrics.taskEnd = now();
    // Monitors get the metrics first and the completion second, once for each try, whether it
    // failed or not.
    monitors.notify([&](HTTPEventMonitor& m) { m.taskDidFinishCollectingMetrics(info, metrics); });
    // Null on success. It points into the local result, so a monitor may use it only during the
    // call.
    const HTTPError* error = result.error ? &*result.error : nullptr;
    monitors.notify([&](HTTPEventMonitor& m) { m.taskDidComplete(info, error); });
    co_return result;
}

// The parameters are taken by value so that the coroutine's frame owns them: the references made
// below, to the configuration and the policy, stay valid across each wait.
QCoro::Task<HTTPResponse> perform(std::shared_ptr<const State> state, HTTPRequest request,
                                  Platform::CancellationToken token)
{
    const Monitors monitors(*state);
    // Tells the monitors and hands the error back to be thrown, so that a failure is reported
    // once, at the place where it leaves the loop.
    const auto fail = [&](const HTTPError& error) {
        monitors.notify([&](HTTPEventMonitor& m) { m.requestDidFail(request, error); });
        return error;
    };

    const std::optional<QUrl> url = request.url.url();
    if (!url) throw fail(HTTPError::invalidURL(request.url.text()));
    // Added before the first try, so that retries and monitors see the same headers. The lookup
    // ignores case, so a caller's "content-type" is kept.
    if (request.body && !request.headers.contains("Content-Type"))
        request.headers.update("Content-Type", "application/json");
    const HTTPRetryPolicy& policy = request.retryPolicy ? *request.retryPolicy : state->configuration.retryPolicy;
    const QList<QByteArray> acceptable = acceptableContentTypes(request.headers);

    // Over every try and the waits between them.
    const QDeadlineTimer deadline(state->configuration.requestDeadline.value_or(Platform::requestDeadline()),
                                  Qt::PreciseTimer);
    // With the default policy: try 0, a wait of 500 ms, try 1, a wait of 1000 ms, try 2; then 2
    // retries reach the limit and the error is thrown. That makes three sends at most.
    for (int retryCount = 0;; ++retryCount) {
        if (token.isCancelled()) throw fail(HTTPError::cancelled(*url));
        TaskResult result = co_await runTask(*state, request, *url, request.url.text(), retryCount, token, deadline);
        // The monitors have already heard that this task completed without an error; a 404 reaches
        // them next as a failed request, and a 503 as a coming retry if the policy allows one.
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
        // With 800 ms left and a delay of 1000 ms, the request fails now instead of sleeping into
        // the deadline. The caller then gets a time-out, not the error of the last try.
        if (deadline.remainingTime() <= delay.count()) throw fail(HTTPError::timedOut(result.info.currentURL));
        monitors.notify([&](HTTPEventMonitor& m) { m.requestWillRetry(result.info, *result.error, delay); });
        bool cancelled = false;
        try {
            co_await state->configuration.sleep(delay, token);
        } catch (const Platform::CancelledError&) {
            cancelled = true;
        }
        // The token is asked as well, because a sleep function set in the configuration may return
        // early or in full without throwing CancelledError.
        if (cancelled || token.isCancelled()) throw fail(HTTPError::cancelled(*url));
    }
}
}  // namespace

HTTPSession& HTTPSession::shared()
{
    static HTTPSession* session = [] {
        // The first call must come from the application's thread, after the application object
        // exists, because the manager is created there as its child.
        Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
        // Goes with the application, while Qt's network layer is still there.
        auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
        // A jar that a sign-out can list and empty (CookieStorage::shared()).
        manager->setCookieJar(new CookieStorage(manager));
        // The session is not deleted, so it outlives the manager; its QPointer is null from then
        // on, and sends end in an error.
        return new HTTPSession(manager);
    }();
    return *session;
}

HTTPSessionConfiguration HTTPSession::signInConfiguration()
{
    // Everything else keeps its default, so other redirects are followed until one leads to this
    // scheme.
    return {.locallyAnsweredSchemes = {kAppScheme}};
}

HTTPSession& HTTPSession::signIn()
{
    // Goes through shared(), so a first call here also creates the shared session and has the same
    // conditions on thread and application.
    static HTTPSession* session = new HTTPSession(shared().manager(), signInConfiguration());
    return *session;
}

// The state is const and shared: requests under way hold their own reference, and copies of the
// session need no locking to read it.
HTTPSession::HTTPSession(QNetworkAccessManager* manager, HTTPSessionConfiguration configuration)
    : state_(std::make_shared<const State>(State{manager, std::move(configuration)}))
{
}

// Serves decode(), whose template in the header cannot reach Monitors in this file. The send has
// succeeded by then, so this failure has not been reported before.
void HTTPSession::notifyFailure(const State& state, const HTTPRequest& request, const HTTPError& error)
{
    Monitors(state).notify([&](HTTPEventMonitor& m) { m.requestDidFail(request, error); });
}

QCoro::Task<HTTPResponse> HTTPSession::send(HTTPRequest request, Platform::CancellationToken token) const
{
    // This function is not a coroutine itself: the three values move into perform()'s frame, which
    // keeps no pointer to this object.
    return perform(state_, std::move(request), std::move(token));
}

}  // namespace ZarnKit

#pragma once

#include "HTTPEventMonitor.h"
#include "HTTPRequest.h"
#include "HTTPResponse.h"
#include "HTTPRetryPolicy.h"
#include "JSONCoding.h"

#include "Platform/Cancellation.h"
#include "Platform/RedirectLoop.h"
#include "Platform/DecodingPool.h"
#include "Platform/AnswerTurns.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <optional>
#include <functional>
#include <memory>

namespace ZarnKit {

struct HTTPSessionConfiguration {
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{60000};

    // A hop that goes this long without any progress fails as timed out
    // (zero: never). Told apart from a cancellation, and retried like the
    // other connection failures.
    std::chrono::milliseconds requestTimeout = kDefaultRequestTimeout;
    // The whole request, its redirects and retries included, fails as timed
    // out past this (none: Platform::requestDeadline()); no retry starts whose
    // wait the deadline would cut.
    std::optional<std::chrono::milliseconds> requestDeadline;
    HTTPRetryPolicy retryPolicy;
    int maximumRedirects = Platform::RedirectOptions::kMaximumRedirects;
    // Schemes (compared exactly, case included) that never go out: a request
    // or a redirect to one is answered at once with status 418, that URL, no
    // header and no body. This is how the sign-in flow catches its "zarn:"
    // callback.
    QStringList locallyAnsweredSchemes;
    QList<std::shared_ptr<HTTPEventMonitor>> eventMonitors;
    // The wait between retries; tests put in one that does not wait.
    std::function<QCoro::Task<>(std::chrono::milliseconds, Platform::CancellationToken)> sleep = Platform::sleepFor;
};

// Sends requests over a QNetworkAccessManager: redirects followed by hand
// (Platform::sendFollowingRedirects), an idle time-out per hop and a deadline
// for the whole request, the retry policy, validation, cancellation, and event
// monitors that see every step. Used on the thread of its manager (the main
// thread); copies share their configuration.
class HTTPSession {
public:
    // The process's session, over the one manager (and so the one cookie jar)
    // every catalogue call shares; made on first use, without monitors.
    static HTTPSession& shared();

    // The program's own scheme, caught by the sign-in session.
    static inline const QString kAppScheme = QStringLiteral("zarn");
    // The identity service's session: the shared session's manager (the one
    // cookie jar, so the cookie the sign-in start receives reaches the
    // service's REST APIs) with redirects to "zarn:" answered locally as
    // status 418 with that URL, never opened. Made on first use.
    static HTTPSession& signIn();
    // Its configuration, for a session of the same kind over another manager.
    static HTTPSessionConfiguration signInConfiguration();

    // A session of its own over `manager`, such as the shared session's.
    explicit HTTPSession(QNetworkAccessManager* manager, HTTPSessionConfiguration configuration = {});

    QNetworkAccessManager* manager() const { return state_->manager; }
    const HTTPSessionConfiguration& configuration() const { return state_->configuration; }

    // The answer to `request`, validated unless the request says otherwise.
    // Throws only HTTPError. A cancelled token aborts the reply in flight (or
    // the wait before a retry) and fails with HTTPError::Kind::cancelled. The
    // request keeps what it needs: the session object may go before it ends.
    QCoro::Task<HTTPResponse> send(HTTPRequest request, Platform::CancellationToken token = {}) const;

    // send(), then the body decoded as T on a worker thread (an answer may
    // be megabytes of JSON); the monitors hear of a body that does not decode
    // as a failure of the request. Waits first while Platform::kAnswersAtOnce
    // others are under way.
    template <typename T>
    QCoro::Task<T> decode(HTTPRequest request, JSONDecoder decoder = JSONDecoder::pipeline,
                          Platform::CancellationToken token = {}) const
    {
        const std::shared_ptr<const State> state = state_;
        QCoro::Task<Platform::TransferSlots::Slot> waiting =
            Platform::answerTurns().acquire(request.url.url().value_or(QUrl()), token);
        const Platform::TransferSlots::Slot turn = co_await std::move(waiting);
        const HTTPResponse response = co_await send(request, std::move(token));
        try {
            // Named: g++ 12 destroys a lambda's copies inside a co_await statement twice.
            QCoro::Task<T> decoding = Platform::decodeOnWorker(
                response.body.size(), [response, decoder] { return response.template decode<T>(decoder); });
            T value = co_await std::move(decoding);
            co_return value;
        } catch (const HTTPError& error) {
            notifyFailure(*state, request, error);
            throw;
        }
    }

    struct State {
        QPointer<QNetworkAccessManager> manager;
        HTTPSessionConfiguration configuration;
    };

private:
    static void notifyFailure(const State& state, const HTTPRequest& request, const HTTPError& error);

    std::shared_ptr<const State> state_;
};

}  // namespace ZarnKit

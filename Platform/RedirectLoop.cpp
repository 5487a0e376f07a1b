/*
 * Sends a request and follows its redirects by hand, one reply per round, so that each hop can be
 * limited, checked and shown to the caller's hooks. A round sends the current hop, awaits the
 * reply and then tests in order for cancellation, timeout, a final answer, a refused target and
 * too many redirects. If none ends the loop, nextHop derives the following request, which is
 * either sent or, for a scheme the caller answers itself, handed back unsent.
 */
#include "RedirectLoop.h"

#include "RedirectRules.h"

#include <QCoroNetworkReply>
#include <QPointer>
#include <QThread>

namespace Platform {

namespace {
QNetworkReply* send(QNetworkAccessManager& manager, const Hop& hop)
{
    QNetworkRequest request = hop.request;
    // Under a policy that follows redirects, Qt would take the hops itself and the loop would not
    // see them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray& method = hop.method;
    if (method == "GET" && !hop.body) return manager.get(request);
    if (method == "HEAD" && !hop.body) return manager.head(request);
    if (method == "POST" && hop.body) return manager.post(request, *hop.body);
    if (method == "PUT" && hop.body) return manager.put(request, *hop.body);
    if (hop.body) return manager.sendCustomRequest(request, method, *hop.body);
    return manager.sendCustomRequest(request, method);
}

RedirectOutcome ending(RedirectOutcome::End end, ReplyPointer reply, BoundedReplyBody* body, Hop hop,
                       int redirectCount, QString reason = {})
{
    return {.end = end, .reply = std::move(reply), .body = body, .hop = std::move(hop), .reason = std::move(reason),
            .redirectCount = redirectCount};
}
}  // namespace

// Reads the scheme from the text as written, since QUrl lowercases it: "App:/x" gives "App".
// "/a:b" gives an empty string, because its first character is not a letter.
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

Hop nextHop(const Hop& from, int status, const QUrl& to)
{
    Hop next = from;
    next.request.setUrl(to);
    const QByteArray& method = from.method;
    // A 303 turns all but HEAD into GET, a 301 or 302 only POST; so a PUT answered with 302 is
    // repeated as PUT with its body, and 307 or 308 keep method and body.
    const bool toGet = (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    if (toGet) {
        next.method = "GET";
        next.body.reset();
        // A null value removes the header.
        next.request.setRawHeader("Content-Type", QByteArray());
        next.request.setRawHeader("Content-Length", QByteArray());
    }
    RedirectRules::stripCredentialsForHop(next.request, from.url(), to);
    return next;
}

QCoro::Task<RedirectOutcome> sendFollowingRedirects(QNetworkAccessManager* manager, Hop first, TransferLimits limits,
                                                    qint64 maximumBodySize, RedirectOptions options)
{
    using End = RedirectOutcome::End;
    // The manager may be deleted while a reply is awaited; the QPointer then reads null at the top
    // of the next round.
    const QPointer<QNetworkAccessManager> session(manager);
    Hop hop = std::move(first);
    for (int redirects = 0;; ++redirects) {
        if (!session) co_return ending(End::managerGone, {}, nullptr, std::move(hop), redirects);
        Q_ASSERT(QThread::currentThread() == session->thread());
        ReplyPointer reply(send(*session, hop));
        // First to read: whatever a caller connects sees the body only through it.
        auto* body = new BoundedReplyBody(reply.get(), maximumBodySize, options.acceptsSuccess, options.receiveBody);
        if (options.sent) options.sent(*reply, hop);
        const auto* guard = new NetworkReplyGuard(reply.get(), limits);
        co_await reply.get();
        if (options.ended) options.ended(*reply, hop, *body);

        // Cancellation is tested first and the token is asked too, so it wins over a timeout and
        // over an answer that has already arrived.
        if (guard->outcome() == NetworkReplyGuard::Outcome::cancelled || limits.cancellation.isCancelled())
            co_return ending(End::cancelled, std::move(reply), body, std::move(hop), redirects);
        if (guard->outcome() == NetworkReplyGuard::Outcome::timedOut)
            co_return ending(End::timedOut, std::move(reply), body, std::move(hop), redirects);

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QByteArray location = reply->rawHeader("Location");
        // The head is enough: a body cut short does not change where it points.
        const bool redirected = options.followRedirects && status.isValid() &&
                                RedirectRules::isRedirectStatus(status.toInt()) && !location.isEmpty();
        if (!redirected) co_return ending(End::answered, std::move(reply), body, std::move(hop), redirects);
        const QString locationText = QString::fromUtf8(location);
        // A relative Location such as "/b" is resolved against the address of the hop just
        // answered, not that of the first request.
        const QUrl next = hop.url().resolved(QUrl(locationText));
        // Nowhere to go: the redirect itself is the answer.
        if (!next.isValid()) co_return ending(End::answered, std::move(reply), body, std::move(hop), redirects);

        const bool answeredLocally = options.locallyAnsweredSchemes.contains(rawScheme(locationText));
        if (const auto refusal = RedirectRules::refusalReason(hop.url(), next); refusal && !answeredLocally)
            co_return ending(End::refused, std::move(reply), body, std::move(hop), redirects, *refusal);
        // redirects counts the hops already followed: with a maximum of 2, rounds 0 and 1 may go
        // on and a redirect in round 2 ends here. Locally answered schemes are held to the limit
        // too.
        if (redirects >= options.maximumRedirects)
            co_return ending(End::tooManyRedirects, std::move(reply), body, std::move(hop), redirects,
                             QStringLiteral("Too many redirects."));
        if (options.willFollow) options.willFollow(*reply, hop, next);
        hop = nextHop(hop, status.toInt(), next);
        if (answeredLocally) {
            // hop already holds the new, unsent request, while reply is still the redirect that
            // led to it; the step counts as a redirect, hence the added 1.
            RedirectOutcome outcome = ending(End::locallyAnswered, std::move(reply), body, std::move(hop), redirects + 1);
            outcome.locationText = locationText;
            co_return outcome;
        }
    }
}

}  // namespace Platform

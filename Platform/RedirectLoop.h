#pragma once

#include "BoundedReplyBody.h"
#include "NetworkReplyGuard.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {

struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object) object->deleteLater();
    }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

// One hop of a request as it goes out.
struct Hop {
    QNetworkRequest request;  // its URL is the hop's
    QByteArray method = "GET";
    std::optional<QByteArray> body;

    QUrl url() const { return request.url(); }
};

// The one loop every client of the program follows redirects with, hop by
// hop under RedirectRules: only to http and https, never down to http,
// credentials only to their origin, 303 (and a POST under 301 or 302) turned
// into a body-less GET, at most `maximumRedirects` hops; the limits hold over
// the whole request.
//
// The loop reads every hop's body itself (a BoundedReplyBody per hop, made
// before `sent` sees the reply): a redirect's, like any answer that is not a
// success, only up to kMaximumErrorBodyPrefix, after which its transfer ends
// and the redirect is followed all the same (its head says where to); a
// success's up to the caller's maximum body size, past which it is refused
// (BoundedReplyBody::Outcome::tooLarge) and its transfer aborted.
//
// Time: the TransferLimits deadline holds over every hop; only the bytes of
// the final answer's body earn time (`perMiB` for each whole MiB that has
// arrived, within the same hop), so the most a request can take is its
// deadline plus `perMiB` for each MiB of the maximum body size.
struct RedirectOptions {
    static constexpr int kMaximumRedirects = 16;

    int maximumRedirects = kMaximumRedirects;
    // False: the first answer is the final one, redirect or not.
    bool followRedirects = true;
    // Schemes (compared exactly, case included) that a redirect may name but
    // that never go out: the loop ends there (End::locallyAnswered).
    QStringList locallyAnsweredSchemes;
    // Judges a success's headers before any of its body is read (none: every success is read).
    BoundedReplyBody::SuccessCheck acceptsSuccess;
    // Takes a success's body piece by piece, in place of the loop keeping it (a file download).
    BoundedReplyBody::Sink receiveBody;
    // Each hop's reply, just sent: to watch its headers.
    std::function<void(QNetworkReply& reply, const Hop& hop)> sent;
    // Each hop's reply, once it ended (also a failed one), before it is judged, with what was read of its body.
    std::function<void(QNetworkReply& reply, const Hop& hop, BoundedReplyBody& body)> ended;
    // A redirect about to be followed (or answered locally).
    std::function<void(QNetworkReply& reply, const Hop& from, const QUrl& to)> willFollow;
};

struct RedirectOutcome {
    enum class End {
        answered,          // the reply is the final answer (it may still carry a transfer error)
        timedOut,          // idle too long, or past the deadline
        cancelled,
        refused,           // a redirect against the rules; `reason` says why
        tooManyRedirects,
        locallyAnswered,   // a redirect to a locally answered scheme: `hop` names it
        managerGone,       // the network manager went before a hop could be sent
    };

    End end = End::answered;
    ReplyPointer reply;  // the last hop's reply
    BoundedReplyBody* body = nullptr;  // what was read of its body; a child of `reply`
    Hop hop;             // the last hop, or where a local answer goes
    QString locationText;  // with locallyAnswered: the Location as sent
    QString reason;
    int redirectCount = 0;
};

// The scheme of `text` exactly as written ("ZARN" stays upper case; QUrl would lower it); empty when none.
QString rawScheme(const QString& text);

// How the next hop of a redirect with `status` from `from` to `to` is sent.
Hop nextHop(const Hop& from, int status, const QUrl& to);

// Sends `first` over `manager` (on its thread) and follows its redirects; a
// success of the final answer whose body passes `maximumBodySize` bytes is
// refused.
QCoro::Task<RedirectOutcome> sendFollowingRedirects(QNetworkAccessManager* manager, Hop first, TransferLimits limits,
                                                    qint64 maximumBodySize, RedirectOptions options);

}  // namespace Platform

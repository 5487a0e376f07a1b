#include "NetworkReplyGuard.h"

#include "ApplicationLifetime.h"
#include "RedirectRules.h"

#include <QTimerEvent>

#include <algorithm>

namespace Platform {

namespace {
constexpr qint64 kMiB = 1024 * 1024;

// A redirect's own body is not the answer: its bytes earn no time.
bool isRedirect(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && RedirectRules::isRedirectStatus(status.toInt()) && reply.hasRawHeader("Location");
}
}  // namespace

NetworkReplyGuard::NetworkReplyGuard(QNetworkReply* reply, TransferLimits limits)
    : QObject(reply), reply_(reply), limits_(std::move(limits))
{
    const CancellationToken lifetime = applicationLifetime();
    connect(limits_.cancellation.state(), &CancellationState::cancelled, this, [this] { end(Outcome::cancelled); });
    connect(lifetime.state(), &CancellationState::cancelled, this, [this] { end(Outcome::cancelled); });
    if (limits_.cancellation.isCancelled() || lifetime.isCancelled()) {
        end(Outcome::cancelled);
        return;
    }
    if (reply->isFinished()) return;
    if (limits_.idleTimeout.count() <= 0 && limits_.deadline.isForever()) return;

    // Progress only notes the time; the timer, started once, looks at it when
    // it runs out (restarting a timer on every chunk costs more than the chunk).
    sinceProgress_.start();
    const auto progressed = [this] { sinceProgress_.start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, progressed);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received) {
        if (!isRedirect(*reply_)) received_ = received;
        sinceProgress_.start();
    });
    if (reply->operation() != QNetworkAccessManager::GetOperation &&
        reply->operation() != QNetworkAccessManager::HeadOperation)
        connect(reply, &QNetworkReply::uploadProgress, this, progressed);
    arm();
}

std::chrono::milliseconds NetworkReplyGuard::timeLeft() const
{
    using std::chrono::milliseconds;
    milliseconds left = milliseconds::max();
    if (limits_.idleTimeout.count() > 0)
        left = limits_.idleTimeout - milliseconds(sinceProgress_.elapsed());
    if (!limits_.deadline.isForever()) {
        // Negative once the deadline has passed (remainingTime() stops at
        // zero): what has arrived moves the deadline itself, not the present.
        const auto overall = std::chrono::duration_cast<milliseconds>(
            limits_.deadline.deadline<std::chrono::steady_clock>() - std::chrono::steady_clock::now());
        const milliseconds allowance = limits_.perMiB * (received_ / kMiB);
        left = std::min(left, overall + allowance);
    }
    return left;
}

void NetworkReplyGuard::arm()
{
    const std::chrono::milliseconds left = timeLeft();
    if (left.count() <= 0) {
        end(Outcome::timedOut);
        return;
    }
    timerId_ = startTimer(left, Qt::PreciseTimer);
}

void NetworkReplyGuard::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId_) return;
    killTimer(timerId_);
    timerId_ = 0;
    if (reply_->isFinished()) return;
    arm();
}

void NetworkReplyGuard::end(Outcome outcome)
{
    if (outcome_ != Outcome::none || reply_->isFinished()) return;
    outcome_ = outcome;
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
    // Whoever awaits the reply may resume inside abort(); touch nothing after it.
    reply_->abort();
}

void abortWhenApplicationEnds(QNetworkReply* reply)
{
    const CancellationToken lifetime = applicationLifetime();
    if (lifetime.isCancelled()) {
        reply->abort();
        return;
    }
    QObject::connect(lifetime.state(), &CancellationState::cancelled, reply, &QNetworkReply::abort);
}

}  // namespace Platform

#include "moc_NetworkReplyGuard.cpp"

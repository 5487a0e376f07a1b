#include "NetworkReplyGuard.h"

#include "ApplicationLifetime.h"

#include <QTimerEvent>

namespace Platform {

NetworkReplyGuard::NetworkReplyGuard(QNetworkReply* reply, std::chrono::milliseconds idleTimeout,
                                     const CancellationToken& token)
    : QObject(reply), reply_(reply), idleTimeout_(idleTimeout)
{
    const CancellationToken lifetime = applicationLifetime();
    connect(token.state(), &CancellationState::cancelled, this, [this] { end(Outcome::cancelled); });
    connect(lifetime.state(), &CancellationState::cancelled, this, [this] { end(Outcome::cancelled); });
    if (token.isCancelled() || lifetime.isCancelled()) {
        end(Outcome::cancelled);
        return;
    }
    if (idleTimeout.count() <= 0 || reply->isFinished()) return;

    // Progress only notes the time; the timer, started once, looks at it when
    // it runs out (restarting a timer on every chunk costs more than the chunk).
    sinceProgress_.start();
    const auto progressed = [this] { sinceProgress_.start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, progressed);
    connect(reply, &QNetworkReply::downloadProgress, this, progressed);
    if (reply->operation() != QNetworkAccessManager::GetOperation &&
        reply->operation() != QNetworkAccessManager::HeadOperation)
        connect(reply, &QNetworkReply::uploadProgress, this, progressed);
    timerId_ = startTimer(idleTimeout, Qt::PreciseTimer);
}

void NetworkReplyGuard::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId_) return;
    killTimer(timerId_);
    timerId_ = 0;
    if (reply_->isFinished()) return;
    const std::chrono::milliseconds idle(sinceProgress_.elapsed());
    if (idle < idleTimeout_) timerId_ = startTimer(idleTimeout_ - idle, Qt::PreciseTimer);
    else end(Outcome::timedOut);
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

#pragma once

#include "Cancellation.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>

#include <chrono>

namespace Platform {

// How long a transfer may take, and what cancels it. The time a reply is
// given: `deadline` plus `perMiB` for each whole MiB of its answer's body that
// has arrived; a redirect's own body earns nothing (and the redirect loop reads
// at most a short prefix of it).
struct TransferLimits {
    // A reply that goes this long without any progress times out (zero: never).
    std::chrono::milliseconds idleTimeout{0};
    // The whole transfer times out then, however steadily it progresses.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    // Each MiB of the answer's body that has arrived moves the deadline this much later.
    std::chrono::milliseconds perMiB{0};
    CancellationToken cancellation;
};

// Ends one reply early, for one of two reasons it remembers: the token was
// cancelled, or the reply timed out (idle too long, or past its deadline).
// Qt's own transfer time-out cannot be told from an abort, hence this. A
// child of the reply, so it goes when the reply goes.
class NetworkReplyGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome { none, timedOut, cancelled };

    NetworkReplyGuard(QNetworkReply* reply, TransferLimits limits);

    Outcome outcome() const { return outcome_; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Until the next look: the sooner of the idle and the overall time left.
    std::chrono::milliseconds timeLeft() const;
    void arm();
    void end(Outcome outcome);

    QNetworkReply* reply_;
    TransferLimits limits_;
    QElapsedTimer sinceProgress_;
    qint64 received_ = 0;
    int timerId_ = 0;
    Outcome outcome_ = Outcome::none;
};

// Aborts `reply` when the program quits, so that whoever awaits it resumes.
void abortWhenApplicationEnds(QNetworkReply* reply);

}  // namespace Platform

#pragma once

#include "Cancellation.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>

#include <chrono>

namespace Platform {

// Ends one reply early, for one of two reasons it remembers: the token was
// cancelled, or the reply went `idleTimeout` without any progress (zero: no
// time-out). Qt's own transfer time-out cannot be told from an abort, hence
// this. A child of the reply, so it goes when the reply goes.
class NetworkReplyGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome { none, timedOut, cancelled };

    NetworkReplyGuard(QNetworkReply* reply, std::chrono::milliseconds idleTimeout, const CancellationToken& token);

    Outcome outcome() const { return outcome_; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void end(Outcome outcome);

    QNetworkReply* reply_;
    std::chrono::milliseconds idleTimeout_;
    QElapsedTimer sinceProgress_;
    int timerId_ = 0;
    Outcome outcome_ = Outcome::none;
};

// Aborts `reply` when the program quits, so that whoever awaits it resumes.
void abortWhenApplicationEnds(QNetworkReply* reply);

}  // namespace Platform

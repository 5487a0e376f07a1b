#pragma once

#include "Error.h"

#include <QCoroTask>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>

namespace Platform {

class CancelledError : public Error {
public:
    QString describe() const override { return QStringLiteral("The operation was cancelled."); }
};

// Emits `cancelled` once. Lives on the thread that created it; may be
// cancelled and read from any thread (receivers on other threads get the
// signal queued).
class CancellationState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return cancelled_.load(); }
    void cancel();

signals:
    void cancelled();

private:
    std::atomic<bool> cancelled_{false};
};

// A copyable handle on one cancellation. Long work takes a token, checks it
// after every suspension and aborts what it waits for when it fires.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const { state_->cancel(); }
    bool isCancelled() const { return state_->isCancelled(); }
    void throwIfCancelled() const;
    CancellationState* state() const { return state_.get(); }

private:
    std::shared_ptr<CancellationState> state_;
};

// Suspends for `duration`; throws CancelledError as soon as the token fires.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

}  // namespace Platform

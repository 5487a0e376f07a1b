#include "Cancellation.h"

#include "ApplicationLifetime.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTimer>

namespace Platform {

void CancellationState::cancel()
{
    if (cancelled_.exchange(true)) return;
    emit cancelled();
}

CancellationToken::CancellationToken() : state_(std::make_shared<CancellationState>()) {}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled()) throw CancelledError();
}

namespace {
// Fires `done` once, when the timer runs out or the token is cancelled.
class SleepWaker : public QObject {
    Q_OBJECT
public:
    SleepWaker(std::chrono::milliseconds duration, const CancellationToken& token)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &SleepWaker::done);
        const CancellationToken lifetime = applicationLifetime();
        connect(token.state(), &CancellationState::cancelled, this, &SleepWaker::done);
        connect(lifetime.state(), &CancellationState::cancelled, this, &SleepWaker::done);
        timer_.start(duration);
        // A cancel from another thread between the caller's check and the
        // connections above would be missed; `done` is queued so that it
        // arrives once the sleeper waits for it.
        if (token.isCancelled() || lifetime.isCancelled())
            QMetaObject::invokeMethod(this, &SleepWaker::done, Qt::QueuedConnection);
    }

signals:
    void done();

private:
    QTimer timer_;
};
}  // namespace

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    applicationLifetime().throwIfCancelled();
    SleepWaker waker(duration, token);
    co_await qCoro(&waker, &SleepWaker::done);
    token.throwIfCancelled();
    applicationLifetime().throwIfCancelled();
}

CancellationToken applicationLifetime()
{
    static const CancellationToken lifetime;
    return lifetime;
}

void endApplicationWork()
{
    applicationLifetime().cancel();
    // Sleepers resume through queued signals: let them run to their ends.
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
}

}  // namespace Platform

#include "Cancellation.moc"

#include "moc_Cancellation.cpp"

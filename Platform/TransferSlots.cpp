#include "TransferSlots.h"

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <deque>

namespace Platform {

namespace {
// One transfer waiting for a slot: resumed from the event loop, never inside
// the call that freed the slot or withdrew the wait.
struct Turn {
    std::coroutine_handle<> waiting;
    bool granted = false;
};

void resumeLater(const std::shared_ptr<Turn>& turn)
{
    QTimer::singleShot(0, [turn] { turn->waiting.resume(); });
}

struct TurnAwaiter {
    std::shared_ptr<Turn> turn;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { turn->waiting = handle; }
    bool await_resume() const noexcept { return turn->granted; }
};

QString originOf(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
}
}  // namespace

struct TransferSlots::State {
    struct Origin {
        int running = 0;
        std::deque<std::shared_ptr<Turn>> waiting;  // oldest first
    };

    int perOrigin;
    QHash<QString, Origin> origins;

    void release(const QString& origin)
    {
        const auto found = origins.find(origin);
        if (found == origins.end()) return;
        Origin& entry = *found;
        if (entry.waiting.empty()) {
            if (--entry.running <= 0) origins.erase(found);
            return;
        }
        // The slot goes on to the oldest waiter: none waits for ever behind
        // a steady stream of newer ones.
        std::shared_ptr<Turn> next = std::move(entry.waiting.front());
        entry.waiting.pop_front();
        next->granted = true;
        resumeLater(next);
    }

    // Whether `turn` was still waiting; it waits no more.
    bool withdraw(const QString& origin, const std::shared_ptr<Turn>& turn)
    {
        const auto found = origins.find(origin);
        if (found == origins.end()) return false;
        std::deque<std::shared_ptr<Turn>>& waiting = found->waiting;
        const auto position = std::find(waiting.begin(), waiting.end(), turn);
        if (position == waiting.end()) return false;
        waiting.erase(position);
        return true;
    }
};

TransferSlots::Slot::Slot(std::shared_ptr<State> state, QString origin)
    : state_(std::move(state)), origin_(std::move(origin))
{
}

TransferSlots::Slot::Slot(Slot&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), origin_(std::move(other.origin_))
{
}

TransferSlots::Slot& TransferSlots::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
        origin_ = std::move(other.origin_);
    }
    return *this;
}

TransferSlots::Slot::~Slot() { release(); }

void TransferSlots::Slot::release()
{
    if (state_) std::exchange(state_, nullptr)->release(origin_);
}

TransferSlots::TransferSlots(int perOrigin) : state_(std::make_shared<State>(State{.perOrigin = perOrigin}))
{
}

QCoro::Task<TransferSlots::Slot> TransferSlots::acquire(QUrl url, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const QString origin = originOf(url);
    State::Origin& entry = state_->origins[origin];
    if (entry.running < state_->perOrigin) {
        ++entry.running;
        co_return Slot(state_, origin);
    }
    const auto turn = std::make_shared<Turn>();
    entry.waiting.push_back(turn);
    // On this thread, whichever thread cancels; gone with the wait.
    const QObject receiver;
    QObject::connect(cancellation.state(), &CancellationState::cancelled, &receiver, [state = state_, origin, turn] {
        if (state->withdraw(origin, turn)) resumeLater(turn);
    });
    TurnAwaiter awaiter{turn};
    const bool granted = co_await awaiter;
    if (!granted) throw CancelledError();
    // Handed on by the one that freed it: this transfer's now, to give back.
    co_return Slot(state_, origin);
}

}  // namespace Platform

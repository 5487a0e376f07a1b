#pragma once

#include "Cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace Platform {

// Lets at most `perOrigin` transfers to one origin (scheme, host and port) run
// at once, as many as Qt opens connections to it, so that none waits in Qt's
// own queue while its deadline runs: whoever holds a slot sends at once and
// starts its deadline then. The others wait here, and a slot that frees goes
// to the one that has waited longest: under a steady stream of newer
// transfers none waits for ever.
// One thread (the one that made it); a wait's token may be cancelled from any.
class TransferSlots {
    struct State;

public:
    // What Qt runs at once per host over HTTP/1.1.
    static constexpr int kPerOrigin = 6;

    // A slot held; given back when it goes.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();

    private:
        friend class TransferSlots;
        Slot(std::shared_ptr<State> state, QString origin);
        void release();

        std::shared_ptr<State> state_;
        QString origin_;
    };

    explicit TransferSlots(int perOrigin = kPerOrigin);

    // A slot for `url`'s origin, once one is free. Throws CancelledError.
    QCoro::Task<Slot> acquire(QUrl url, CancellationToken cancellation);

private:
    std::shared_ptr<State> state_;
};

}  // namespace Platform

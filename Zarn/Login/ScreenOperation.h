#pragma once

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace Zarn {

// The one operation a screen model runs at a time. Each start gives the
// operation an id and a cancellation token; a newer start or drop() makes
// every older operation stale, so its late result, failure and clean-up are
// dropped. Main thread; a member of the model it serves.
class ScreenOperation {
public:
    struct Ticket {
        QUuid id;
        Platform::CancellationToken token;
    };

    // A new current operation.
    Ticket start();
    // The operation is the current one and not cancelled.
    bool isCurrent(const QUuid& id, const Platform::CancellationToken& token) const;
    bool isCurrent(const Ticket& ticket) const { return isCurrent(ticket.id, ticket.token); }
    // Makes every operation stale and cancels the running one.
    void drop();

    // Awaits `running`, the body of the operation `ticket`. Once it is over and
    // `owner` still exists: a failure that is no cancellation, of the current
    // operation, goes to `onFailure`; then, when the operation is still the
    // current one, it ends and `onEnd` runs.
    QCoro::Task<> run(QPointer<QObject> owner, QCoro::Task<> running, Ticket ticket,
                      std::function<void(const std::exception_ptr&)> onFailure, std::function<void()> onEnd);

private:
    QUuid id_ = QUuid::createUuid();
    std::optional<Platform::CancellationToken> token_;
};

}  // namespace Zarn

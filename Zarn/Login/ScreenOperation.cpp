/*
 * Tells a current operation from a stale one by comparing ids, so late results can be recognised
 * without tracking older operations.
 */
#include "ScreenOperation.h"

#include "ZarnKit/API/HTTPError.h"

#include <utility>

namespace Zarn {

ScreenOperation::Ticket ScreenOperation::start()
{
    id_ = QUuid::createUuid();
    Platform::CancellationToken token;
    token_ = token;
    return {id_, token};
}

bool ScreenOperation::isCurrent(const QUuid& id, const Platform::CancellationToken& token) const
{
    return id_ == id && !token.isCancelled();
}

void ScreenOperation::drop()
{
    id_ = QUuid::createUuid();
    // token_ is emptied before the cancel, so code that the cancel runs at once already finds no
    // operation here.
    if (token_) std::exchange(token_, std::nullopt)->cancel();
}

QCoro::Task<> ScreenOperation::run(QPointer<QObject> owner, QCoro::Task<> running, Ticket ticket,
                                   std::function<void(const std::exception_ptr&)> onFailure,
                                   std::function<void()> onEnd)
{
    std::exception_ptr failure;
    try {
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // This object lives as long as its owner.
    if (!owner) co_return;
    if (failure && !ZarnKit::isCancellation(failure) && isCurrent(ticket)) {
        onFailure(failure);
        // onFailure may have destroyed the owner and this object with it, or begun a new
        // operation, hence both checks before any member changes.
        if (!owner) co_return;
    }
    if (id_ != ticket.id) co_return;
    token_.reset();
    onEnd();
}

}  // namespace Zarn

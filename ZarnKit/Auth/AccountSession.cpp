/*
 * Holds the process-wide session in a function-local static, null at first; setting another
 * releases this slot's share of the previous one.
 */
#include "AccountSession.h"

namespace ZarnKit {

namespace {
std::shared_ptr<AccountSession>& sessionSlot()
{
    static std::shared_ptr<AccountSession> session;
    return session;
}
}  // namespace

std::shared_ptr<AccountSession> AccountSession::current() { return sessionSlot(); }

void AccountSession::setCurrent(std::shared_ptr<AccountSession> session) { sessionSlot() = std::move(session); }

}  // namespace ZarnKit

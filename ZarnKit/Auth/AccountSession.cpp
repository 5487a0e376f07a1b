#include "AccountSession.h"

#include "ZarnKit/Logging.h"

namespace ZarnKit {

namespace {
std::shared_ptr<AccountSession>& sessionSlot()
{
    static std::shared_ptr<AccountSession> session = std::make_shared<SignedOutAccountSession>();
    return session;
}
}  // namespace

std::shared_ptr<AccountSession> AccountSession::current() { return sessionSlot(); }

void AccountSession::setCurrent(std::shared_ptr<AccountSession> session)
{
    sessionSlot() = session ? std::move(session) : std::make_shared<SignedOutAccountSession>();
}

QCoro::Task<> SignedOutAccountSession::logOut() { co_return; }

QCoro::Task<> SignedOutAccountSession::refreshProfileSilently() { co_return; }

void SignedOutAccountSession::handleOpenedUrl(const QUrl& url)
{
    // The address may carry a sign-in code: log where it went, not what it held.
    clog(LogLevel::info, [&] {
        return QStringLiteral("No sign-in is waiting; dropped the address ") +
               url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    });
}

}  // namespace ZarnKit

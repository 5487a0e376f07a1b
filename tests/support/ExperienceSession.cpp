/*
 * Holds one sign-in conversation at a time: renew() replaces the network objects,
 * openInteraction() signs in over them, and the identity client stays the same throughout.
 */
#include "ExperienceSession.h"

#include "Platform/Await.h"

#include <QNetworkProxy>

namespace ZarnTest {

using namespace ZarnKit;

ExperienceSession::ExperienceSession(IdentityServerFixture& server)
    : server_(server), client_(LogtoConfig(server.baseUrl().toString(), server.clientId()))
{
    renew();
}

void ExperienceSession::renew()
{
    // Users go before what they use: the API refers to the session, and the session to the network
    // manager. After this signIn() is null until openInteraction() runs again.
    api_.reset();
    session_.reset();
    signIn_.reset();
    network_ = std::make_unique<QNetworkAccessManager>();
    // Requests go straight to the local service, whatever proxy the application has set.
    network_->setProxy(QNetworkProxy::NoProxy);
    session_ = std::make_unique<HTTPSession>(network_.get(), HTTPSession::signInConfiguration());
    api_ = std::make_unique<LogtoExperienceAPI>(server_.baseUrl(), *session_);
}

bool ExperienceSession::openInteraction()
{
    signIn_ = Platform::waitFor(client_.initiateSignIn(server_.redirectUri().toString(), *session_));
    return signIn_ != nullptr;
}

QUrl ExperienceSession::follow(const QString& address)
{
    HTTPRequest request{.url = RequestURL(address), .validate = false};
    return Platform::waitFor(session_->send(request)).url;
}

}  // namespace ZarnTest

#pragma once

#include "IdentityServerFixture.h"

#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/Auth/Logto/LogtoAuthSession.h"
#include "ZarnKit/Auth/Logto/LogtoClient.h"
#include "ZarnKit/Auth/Logto/LogtoExperienceAPI.h"

#include <QNetworkAccessManager>

#include <memory>

namespace ZarnTest {

// A sign-in session against the local identity service as the program holds
// one: a cookie jar of its own, the experience API over it, and the identity
// client whose sign-in start opens the interaction the API then acts in.
class ExperienceSession {
public:
    explicit ExperienceSession(IdentityServerFixture& server);

    // Starts over with a new cookie jar, so a new interaction.
    void renew();
    // The identity client's sign-in start in this session.
    bool openInteraction();
    // Where an address leads, followed in this session.
    QUrl follow(const QString& address);

    ZarnKit::LogtoExperienceAPI& api() { return *api_; }
    ZarnKit::HTTPSession& session() { return *session_; }
    // The sign-in that openInteraction() started.
    const std::shared_ptr<ZarnKit::LogtoAuthSession>& signIn() const { return signIn_; }

private:
    IdentityServerFixture& server_;
    ZarnKit::LogtoClient client_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<ZarnKit::HTTPSession> session_;
    std::unique_ptr<ZarnKit::LogtoExperienceAPI> api_;
    std::shared_ptr<ZarnKit::LogtoAuthSession> signIn_;
};

}  // namespace ZarnTest

#pragma once

#include "WeChatNativeDriver.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

// Holds the driver of the WeChat hand-off and the one authorisation under way,
// so that the result WeChat sends back reaches whoever started it. Releasing
// the owner releases the driver and the pending record without calling its
// completion.
class WeChatNativeAuthorizationOwner {
public:
    struct PendingAuthorization {
        QUuid id;
        // The state value exchanged with the WeChat application.
        QString nativeState;
        // The state value of the identity service's social authorisation.
        QString logtoState;
        // The callback address the result is delivered for.
        QUrl redirectUri;
        // Called once, on the main thread, with the callback address or the
        // failure; `pending` is cleared afterwards.
        std::function<void(const WeChatAuthorizationResult&)> completion;
    };

    explicit WeChatNativeAuthorizationOwner(std::unique_ptr<WeChatNativeDriver> driver);
    WeChatNativeAuthorizationOwner(const WeChatNativeAuthorizationOwner&) = delete;
    WeChatNativeAuthorizationOwner& operator=(const WeChatNativeAuthorizationOwner&) = delete;

    WeChatNativeDriver& driver() const { return *driver_; }

    // At most one authorisation is pending.
    const std::optional<PendingAuthorization>& pending() const { return pending_; }
    std::optional<PendingAuthorization>& pending() { return pending_; }

private:
    std::unique_ptr<WeChatNativeDriver> driver_;
    std::optional<PendingAuthorization> pending_;
};

}  // namespace ZarnKit

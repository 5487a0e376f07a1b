#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <variant>

namespace ZarnKit {

// What a hand-off to the WeChat application brings back: the callback address
// of the social sign-in, or the failure.
using WeChatAuthorizationResult = std::variant<QUrl, std::exception_ptr>;

// Talks to the native WeChat application. Lives as long as its owner; called
// on the main thread.
class WeChatNativeDriver {
public:
    using ResultHandler = std::function<void(const QString& nativeState, const WeChatAuthorizationResult& result)>;

    virtual ~WeChatNativeDriver() = default;

    // Whether the WeChat application can take a hand-off here.
    virtual bool isWeChatInstalled() const = 0;

    // Receives every result the WeChat application sends back, with the state
    // value of the request it answers.
    virtual ResultHandler resultHandler() const = 0;
    virtual void setResultHandler(ResultHandler handler) = 0;

    // Hands an authorisation request carrying `nativeState` to WeChat; throws
    // NewWeChatRegistrationError::weChatUnavailable when there is no WeChat.
    virtual void sendAuthorizationRequest(const QString& nativeState) = 0;
    // An address the program was opened with; true when it was WeChat's answer.
    virtual bool handleOpenUrl(const QUrl& url) = 0;
};

}  // namespace ZarnKit

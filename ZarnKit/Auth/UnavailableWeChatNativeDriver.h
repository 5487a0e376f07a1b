#pragma once

#include "WeChatNativeDriver.h"

namespace ZarnKit {

// The driver on this platform, where no WeChat application takes hand-offs:
// every request reports NewWeChatRegistrationError::weChatUnavailable.
class UnavailableWeChatNativeDriver : public WeChatNativeDriver {
public:
    bool isWeChatInstalled() const override { return false; }
    ResultHandler resultHandler() const override { return handler_; }
    void setResultHandler(ResultHandler handler) override { handler_ = std::move(handler); }
    void sendAuthorizationRequest(const QString& nativeState) override;
    bool handleOpenUrl(const QUrl&) override { return false; }

private:
    ResultHandler handler_;
};

}  // namespace ZarnKit

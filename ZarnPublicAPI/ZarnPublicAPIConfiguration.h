#pragma once

#include <QByteArray>
#include <QUrl>

namespace ZarnPublicAPI {

// Where the public API lives and the secret its tokens are signed with.
struct ZarnPublicAPIConfiguration {
    QUrl baseURL;
    QByteArray jwtSecret;

    // The service's own API under "/v3", from the build settings
    // ZARN_PUBLIC_API_HOST and ZARN_PUBLIC_API_SECRET; made once, on first use.
    static const ZarnPublicAPIConfiguration& production();
    // The text of production().baseURL as the build setting gives it:
    // "https://" + host + "/v3", or, for a setting with a scheme (a local
    // peer such as "http://127.0.0.1:8080"), that origin + "/v3".
    static QString productionBaseURLText();

    friend bool operator==(const ZarnPublicAPIConfiguration&, const ZarnPublicAPIConfiguration&) = default;
};

}  // namespace ZarnPublicAPI

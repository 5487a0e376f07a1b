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

    friend bool operator==(const ZarnPublicAPIConfiguration&, const ZarnPublicAPIConfiguration&) = default;
};

}  // namespace ZarnPublicAPI

#pragma once

#include "ZarnRequestMetadata.h"

#include <QString>

#include <optional>

namespace ZarnPublicAPI {

// Who asks, for whom and from where; the caller builds one for every request.
struct ZarnRequestContext {
    QString issuer;
    QString subject;
    std::optional<QString> authToken;
    ZarnRequestMetadata metadata;

    friend bool operator==(const ZarnRequestContext&, const ZarnRequestContext&) = default;
};

}  // namespace ZarnPublicAPI

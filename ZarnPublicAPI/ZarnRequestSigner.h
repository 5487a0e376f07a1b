#pragma once

#include "ZarnRequestContext.h"

#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QString>

namespace ZarnPublicAPI::ZarnRequestSigner {

// The HS256 JSON Web Token for one request. The secret's bytes are the HMAC key
// as they are, whatever their length. Throws ZarnSigningSecretError for a
// missing or empty secret and Platform::Json::EncodingError when the claims
// cannot be written.
QString authorizationToken(const ZarnRequestContext& context, const QByteArray& secret, Platform::Timestamp now);

}  // namespace ZarnPublicAPI::ZarnRequestSigner

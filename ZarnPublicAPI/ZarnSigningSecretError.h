#pragma once

#include "Platform/Error.h"

namespace ZarnPublicAPI {

// The signing secret is missing or empty. An HMAC with an empty key is
// computable, but never what a build means: it only produces tokens the
// service rejects, so the signer refuses it before anything is sent.
class ZarnSigningSecretError : public Platform::Error {
public:
    QString describe() const override;
};

}  // namespace ZarnPublicAPI

#pragma once

#include "Platform/Error.h"

namespace ZarnPublicAPI {

// The configured signing secret is missing or too short to be the service's
// 32-character secret; signing with it would only produce rejected tokens.
class ZarnSigningSecretError : public Platform::Error {
public:
    static constexpr qsizetype kMinimumLength = 32;

    explicit ZarnSigningSecretError(qsizetype length) : length_(length) {}

    qsizetype length() const { return length_; }
    QString describe() const override;

private:
    qsizetype length_;
};

}  // namespace ZarnPublicAPI

#include "ZarnSigningSecretError.h"

namespace ZarnPublicAPI {

QString ZarnSigningSecretError::describe() const
{
    if (length_ == 0)
        return QStringLiteral("The public API signing secret is not configured (set ZARN_PUBLIC_API_SECRET).");
    return QStringLiteral("The public API signing secret has %1 bytes; it needs at least %2 (ZARN_PUBLIC_API_SECRET).")
        .arg(length_)
        .arg(kMinimumLength);
}

}  // namespace ZarnPublicAPI

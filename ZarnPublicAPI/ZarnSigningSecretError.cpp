/*
 * Gives the missing-secret error its text, which names the setting to fill in.
 */
#include "ZarnSigningSecretError.h"

namespace ZarnPublicAPI {

QString ZarnSigningSecretError::describe() const
{
    return QStringLiteral("The public API signing secret is not configured (set ZARN_PUBLIC_API_SECRET).");
}

}  // namespace ZarnPublicAPI

/*
 * Turns each error case into two texts, a sentence for display and a short form named after the
 * case; status 404 gives "httpStatus(404)" as the short one.
 */
#include "ZarnPublicAPIError.h"

namespace ZarnPublicAPI {

QString ZarnPublicAPIError::errorDescription() const
{
    switch (case_) {
    case Case::httpStatus: return QStringLiteral("The wallpaper service returned HTTP %1.").arg(statusCode_);
    case Case::invalidResponse: return QStringLiteral("The wallpaper service returned an invalid response.");
    case Case::invalidURL: return QStringLiteral("The wallpaper request URL is invalid.");
    }
    // With no default label above, a compiler can warn about an unhandled case; this line serves
    // only values outside the enum.
    return {};
}

QString ZarnPublicAPIError::describe() const
{
    switch (case_) {
    case Case::httpStatus: return QStringLiteral("httpStatus(%1)").arg(statusCode_);
    case Case::invalidResponse: return QStringLiteral("invalidResponse");
    case Case::invalidURL: return QStringLiteral("invalidURL");
    }
    return {};
}

}  // namespace ZarnPublicAPI

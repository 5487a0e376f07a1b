/*
 * Builds the three kinds of legacy failure and puts them into words. describe() names the kind
 * with its status code or cause, for logs, while localizedDescription() gives a sentence.
 */
#include "LegacyAPIError.h"

namespace ZarnKit::Legacy {

LegacyAPIError LegacyAPIError::statusCode(HTTPResponse response)
{
    return {Kind::statusCode, nullptr, std::move(response)};
}

LegacyAPIError LegacyAPIError::underlying(std::shared_ptr<const Platform::Error> cause,
                                          std::optional<HTTPResponse> response)
{
    // The cause may be null, as in the starting value of sendLegacyRequest(); describe() then
    // gives "underlying()".
    return {Kind::underlying, std::move(cause), std::move(response)};
}

LegacyAPIError LegacyAPIError::decoding(std::shared_ptr<const Platform::Error> cause, HTTPResponse response)
{
    return {Kind::decoding, std::move(cause), std::move(response)};
}

QString LegacyAPIError::describe() const
{
    const QString cause = cause_ ? cause_->describe() : QString();
    switch (kind_) {
    // The statusCode factory always stores a response, so 0 stands only for an absent one.
    case Kind::statusCode: return QStringLiteral("statusCode(%1)").arg(response_ ? response_->statusCode : 0);
    case Kind::underlying: return QStringLiteral("underlying(%1)").arg(cause);
    case Kind::decoding: return QStringLiteral("decoding(%1)").arg(cause);
    }
    return {};
}

QString LegacyAPIError::localizedDescription() const
{
    switch (kind_) {
    case Kind::statusCode: return QStringLiteral("Status code didn't fall within the given range.");
    // Only this kind passes on the cause's own text.
    case Kind::underlying: return cause_ ? cause_->localizedDescription() : QString();
    case Kind::decoding: return QStringLiteral("Failed to decode the response.");
    }
    return {};
}

}  // namespace ZarnKit::Legacy

/*
 * Converts the verification API's records to and from JSON, naming each key once for reading and
 * once for writing. The two spellings must stay equal, or a record would no longer survive a round
 * trip.
 */
#include "LogtoVerificationRecords.h"

namespace ZarnKit {

using Platform::Json::Reader;
using Platform::Json::Writer;

LogtoCreateVerificationCodeRecordRequest LogtoCreateVerificationCodeRecordRequest::fromJson(const Reader& reader)
{
    return {reader.required<LogtoIdentifier>(QStringLiteral("identifier"))};
}

QJsonObject LogtoCreateVerificationCodeRecordRequest::toJson() const
{
    return Writer().set(QStringLiteral("identifier"), identifier).object();
}

LogtoVerifyVerificationCodeRecordRequest LogtoVerifyVerificationCodeRecordRequest::fromJson(const Reader& reader)
{
    // The values fill the fields by position, so this order must follow the declaration. A swap of
    // verificationId and code would still compile, both being QString.
    return {reader.required<LogtoIdentifier>(QStringLiteral("identifier")),
            reader.required<QString>(QStringLiteral("verificationId")), reader.required<QString>(QStringLiteral("code"))};
}

QJsonObject LogtoVerifyVerificationCodeRecordRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("verificationId"), verificationId)
        .set(QStringLiteral("code"), code)
        .object();
}

LogtoVerificationRecordResponse LogtoVerificationRecordResponse::fromJson(const Reader& reader)
{
    // Only the id is demanded; expiresAt is read as optional, so an answer without it can still be
    // used.
    return {reader.required<QString>(QStringLiteral("verificationRecordId")),
            reader.optional<QString>(QStringLiteral("expiresAt"))};
}

QJsonObject LogtoVerificationRecordResponse::toJson() const
{
    return Writer()
        .set(QStringLiteral("verificationRecordId"), verificationRecordId)
        .set(QStringLiteral("expiresAt"), expiresAt)
        .object();
}

}  // namespace ZarnKit

/*
 * Converts the account records to and from JSON, one fromJson and toJson pair for each struct.
 * Reading fills the struct by position through a braced list, while writing names each key.
 * Answers arrive through fromJson on the way to the caller, and the request records leave through
 * toJson.
 */
#include "LogtoAccountRecords.h"

namespace ZarnKit {

using Platform::Json::Reader;
using Platform::Json::Writer;

// The user ID has to be present, whereas details may be missing and then stays empty; its values
// are kept as AnyCodable, so their shape is not checked against a fixed record.
LogtoIdentityValue LogtoIdentityValue::fromJson(const Reader& reader)
{
    return {reader.required<QString>(QStringLiteral("userId")),
            reader.optional<QMap<QString, AnyCodable>>(QStringLiteral("details"))};
}

QJsonObject LogtoIdentityValue::toJson() const
{
    return Writer().set(QStringLiteral("userId"), userId).set(QStringLiteral("details"), details).object();
}

// The list must follow the declaration order of the fields. Several neighbours are optional
// strings, so exchanging two lines would still compile and would put, say, the e-mail address into
// the telephone field. Only the ID is required, so a body holding nothing but "id" decodes into a
// valid profile.
LogtoUserProfileResponse LogtoUserProfileResponse::fromJson(const Reader& reader)
{
    return {reader.required<QString>(QStringLiteral("id")),
            reader.optional<QString>(QStringLiteral("username")),
            reader.optional<QString>(QStringLiteral("primaryEmail")),
            reader.optional<QString>(QStringLiteral("primaryPhone")),
            reader.optional<QString>(QStringLiteral("name")),
            reader.optional<QString>(QStringLiteral("avatar")),
            reader.optional<QMap<QString, LogtoIdentityValue>>(QStringLiteral("identities")),
            reader.optional<bool>(QStringLiteral("hasPassword"))};
}

QJsonObject LogtoUserProfileResponse::toJson() const
{
    return Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("primaryEmail"), primaryEmail)
        .set(QStringLiteral("primaryPhone"), primaryPhone)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("avatar"), avatar)
        .set(QStringLiteral("identities"), identities)
        .set(QStringLiteral("hasPassword"), hasPassword)
        .object();
}

// The order here is name, avatar, username, as this struct declares them, and differs from the
// profile record, where username comes first.
LogtoUpdateProfileRequest LogtoUpdateProfileRequest::fromJson(const Reader& reader)
{
    return {reader.optional<QString>(QStringLiteral("name")), reader.optional<QString>(QStringLiteral("avatar")),
            reader.optional<QString>(QStringLiteral("username"))};
}

// With only name set to "New name" the result is {"name": "New name"}; avatar and username do not
// appear, which the service can tell from an explicit null.
QJsonObject LogtoUpdateProfileRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("avatar"), avatar)
        .set(QStringLiteral("username"), username)
        .object();
}

// Both keys are required, in contrast to the profile change, because an address without its
// verification record is not a complete request.
LogtoUpdatePrimaryEmailRequest LogtoUpdatePrimaryEmailRequest::fromJson(const Reader& reader)
{
    return {reader.required<QString>(QStringLiteral("email")),
            reader.required<QString>(QStringLiteral("newIdentifierVerificationRecordId"))};
}

QJsonObject LogtoUpdatePrimaryEmailRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("newIdentifierVerificationRecordId"), newIdentifierVerificationRecordId)
        .object();
}

LogtoUpdatePrimaryPhoneRequest LogtoUpdatePrimaryPhoneRequest::fromJson(const Reader& reader)
{
    return {reader.required<QString>(QStringLiteral("phone")),
            reader.required<QString>(QStringLiteral("newIdentifierVerificationRecordId"))};
}

// The first key is "phone" where the e-mail record has "email"; the key of the verification record
// is the same in both.
QJsonObject LogtoUpdatePrimaryPhoneRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("phone"), phone)
        .set(QStringLiteral("newIdentifierVerificationRecordId"), newIdentifierVerificationRecordId)
        .object();
}

}  // namespace ZarnKit

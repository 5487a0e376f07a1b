/*
 * Converts the request and answer records of the sign-in experience API to and from JSON objects.
 * Each fromJson pulls typed values out of a Reader and returns them as a braced list, and each
 * toJson chains the same keys through a Writer. The two halves of a pair must use identical keys,
 * or a record would not survive being written and read back. No values are checked here beyond
 * what the Reader does for the requested type.
 */
#include "LogtoExperienceRecords.h"

namespace ZarnKit {

using Platform::Json::Reader;
using Platform::Json::Writer;

LogtoInitInteractionRequest LogtoInitInteractionRequest::fromJson(const Reader& reader)
{
    // The list fills the members by position, so its order must follow the declaration order in
    // the struct. The same holds for the other fromJson functions here.
    return {reader.required<LogtoInteractionEvent>(QStringLiteral("interactionEvent")),
            reader.optional<QString>(QStringLiteral("captchaToken"))};
}

QJsonObject LogtoInitInteractionRequest::toJson() const
{
    // Without a captcha token the result has one key, as in {"interactionEvent": "SignIn"}.
    return Writer()
        .set(QStringLiteral("interactionEvent"), interactionEvent)
        .set(QStringLiteral("captchaToken"), captchaToken)
        .object();
}

LogtoUpdateInteractionEventRequest LogtoUpdateInteractionEventRequest::fromJson(const Reader& reader)
{
    return {reader.required<LogtoInteractionEvent>(QStringLiteral("interactionEvent"))};
}

QJsonObject LogtoUpdateInteractionEventRequest::toJson() const
{
    return Writer().set(QStringLiteral("interactionEvent"), interactionEvent).object();
}

LogtoCreateVerificationCodeRequest LogtoCreateVerificationCodeRequest::fromJson(const Reader& reader)
{
    // The identifier is a record of its own with a type and a value, so it sits as a nested object
    // beside the event.
    return {reader.required<LogtoIdentifier>(QStringLiteral("identifier")),
            reader.required<LogtoInteractionEvent>(QStringLiteral("interactionEvent"))};
}

QJsonObject LogtoCreateVerificationCodeRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("interactionEvent"), interactionEvent)
        .object();
}

LogtoVerifyVerificationCodeRequest LogtoVerifyVerificationCodeRequest::fromJson(const Reader& reader)
{
    // verificationId and code are both texts, so swapping these two entries would still compile
    // and silently exchange them.
    return {reader.required<LogtoIdentifier>(QStringLiteral("identifier")),
            reader.required<QString>(QStringLiteral("verificationId")), reader.required<QString>(QStringLiteral("code"))};
}

QJsonObject LogtoVerifyVerificationCodeRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("verificationId"), verificationId)
        .set(QStringLiteral("code"), code)
        .object();
}

LogtoVerificationCodeResponse LogtoVerificationCodeResponse::fromJson(const Reader& reader)
{
    // A required key: without an id the answer is of no use to the later requests that quote it.
    return {reader.required<QString>(QStringLiteral("verificationId"))};
}

QJsonObject LogtoVerificationCodeResponse::toJson() const
{
    return Writer().set(QStringLiteral("verificationId"), verificationId).object();
}

LogtoVerifySocialVerificationRequest LogtoVerifySocialVerificationRequest::fromJson(const Reader& reader)
{
    // The connector data is required although it may be empty: an empty object is accepted, a
    // missing key is not the same thing.
    return {reader.required<QMap<QString, QString>>(QStringLiteral("connectorData")),
            reader.optional<QString>(QStringLiteral("verificationId"))};
}

QJsonObject LogtoVerifySocialVerificationRequest::toJson() const
{
    return Writer()
        .set(QStringLiteral("connectorData"), connectorData)
        .set(QStringLiteral("verificationId"), verificationId)
        .object();
}

LogtoVerifySocialVerificationResponse LogtoVerifySocialVerificationResponse::fromJson(const Reader& reader)
{
    // Reads the same single key as LogtoVerificationCodeResponse, but the type stays separate, so
    // a change to one answer does not touch the other.
    return {reader.required<QString>(QStringLiteral("verificationId"))};
}

QJsonObject LogtoVerifySocialVerificationResponse::toJson() const
{
    return Writer().set(QStringLiteral("verificationId"), verificationId).object();
}

LogtoIdentifyUserRequest LogtoIdentifyUserRequest::fromJson(const Reader& reader)
{
    // Both keys are optional, so an empty object is valid input and gives a record with neither
    // member set.
    return {reader.optional<QString>(QStringLiteral("verificationId")),
            reader.optional<bool>(QStringLiteral("linkSocialIdentity"))};
}

QJsonObject LogtoIdentifyUserRequest::toJson() const
{
    // A linkSocialIdentity of false is still written, since only an absent optional drops its key.
    return Writer()
        .set(QStringLiteral("verificationId"), verificationId)
        .set(QStringLiteral("linkSocialIdentity"), linkSocialIdentity)
        .object();
}

LogtoUpdateExperienceProfileRequest LogtoUpdateExperienceProfileRequest::fromJson(const Reader& reader)
{
    // The type stands at the top level next to the verification id, not inside an identifier
    // object, and no address or number is carried.
    return {reader.required<LogtoIdentifierType>(QStringLiteral("type")),
            reader.required<QString>(QStringLiteral("verificationId"))};
}

QJsonObject LogtoUpdateExperienceProfileRequest::toJson() const
{
    return Writer().set(QStringLiteral("type"), type).set(QStringLiteral("verificationId"), verificationId).object();
}

LogtoSubmitInteractionResponse LogtoSubmitInteractionResponse::fromJson(const Reader& reader)
{
    // The target is kept as plain text; it is not parsed or checked as a URL here.
    return {reader.required<QString>(QStringLiteral("redirectTo"))};
}

QJsonObject LogtoSubmitInteractionResponse::toJson() const
{
    return Writer().set(QStringLiteral("redirectTo"), redirectTo).object();
}

LogtoExperienceInteractionResponse LogtoExperienceInteractionResponse::fromJson(const Reader& reader)
{
    // An interaction without a user id still reads: userId is then empty, and only the event is
    // required.
    return {reader.required<LogtoInteractionEvent>(QStringLiteral("interactionEvent")),
            reader.optional<QString>(QStringLiteral("userId"))};
}

QJsonObject LogtoExperienceInteractionResponse::toJson() const
{
    return Writer()
        .set(QStringLiteral("interactionEvent"), interactionEvent)
        .set(QStringLiteral("userId"), userId)
        .object();
}

}  // namespace ZarnKit

/*
 * Declares plain value types for the bodies exchanged with the sign-in experience API. Each one
 * offers a static fromJson, a toJson and a memberwise equality, and has no other behaviour. The
 * records are linked by the verification id: the answers to sending or verifying return one, and
 * the verify, identify and profile requests have a field to pass one on.
 */
#pragma once

// Request and answer bodies of the sign-in experience API. Keys are the field
// names; an absent optional is left out when written, and a missing or null
// one reads as absent.

#include "LogtoIdentifier.h"
#include "LogtoInteractionEvent.h"

#include "Platform/Json.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace ZarnKit {

// An aggregate without constructors, as are the other records here. The braced lists in the
// fromJson functions rely on the member order, so reordering or inserting a member means changing
// them too.
struct LogtoInitInteractionRequest {
    // The default only gives the member a defined value; reading never falls back to it, because
    // the key is required.
    LogtoInteractionEvent interactionEvent = LogtoInteractionEvent::signIn;
    std::optional<QString> captchaToken;

    static LogtoInitInteractionRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoInitInteractionRequest&) const = default;
};

struct LogtoUpdateInteractionEventRequest {
    LogtoInteractionEvent interactionEvent = LogtoInteractionEvent::signIn;

    static LogtoUpdateInteractionEventRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoUpdateInteractionEventRequest&) const = default;
};

// A default-built request holds an email identifier with an empty value, so the caller has to fill
// it in before sending.
struct LogtoCreateVerificationCodeRequest {
    LogtoIdentifier identifier;
    LogtoInteractionEvent interactionEvent = LogtoInteractionEvent::signIn;

    static LogtoCreateVerificationCodeRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoCreateVerificationCodeRequest&) const = default;
};

struct LogtoVerifyVerificationCodeRequest {
    LogtoIdentifier identifier;
    // The id from the answer to sending the code; together with the identifier it accompanies the
    // code typed in.
    QString verificationId;
    QString code;

    static LogtoVerifyVerificationCodeRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoVerifyVerificationCodeRequest&) const = default;
};

// The answer of sending and of verifying a code.
struct LogtoVerificationCodeResponse {
    QString verificationId;

    static LogtoVerificationCodeResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoVerificationCodeResponse&) const = default;
};

struct LogtoVerifySocialVerificationRequest {
    QMap<QString, QString> connectorData;  // written even when empty
    // May be absent, unlike in the code verification request, where the id is required.
    std::optional<QString> verificationId;

    static LogtoVerifySocialVerificationRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoVerifySocialVerificationRequest&) const = default;
};

struct LogtoVerifySocialVerificationResponse {
    QString verificationId;

    static LogtoVerifySocialVerificationResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoVerifySocialVerificationResponse&) const = default;
};

// Both members start out absent, and a record left that way is written as an empty object.
struct LogtoIdentifyUserRequest {
    std::optional<QString> verificationId;
    // Has three states: absent leaves the key out, while true and false are both written.
    std::optional<bool> linkSocialIdentity;

    static LogtoIdentifyUserRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoIdentifyUserRequest&) const = default;
};

struct LogtoUpdateExperienceProfileRequest {
    // Starts as email, so a request about a phone number must set it explicitly.
    LogtoIdentifierType type = LogtoIdentifierType::email;
    QString verificationId;

    static LogtoUpdateExperienceProfileRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoUpdateExperienceProfileRequest&) const = default;
};

struct LogtoSubmitInteractionResponse {
    QString redirectTo;

    static LogtoSubmitInteractionResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoSubmitInteractionResponse&) const = default;
};

struct LogtoExperienceInteractionResponse {
    LogtoInteractionEvent interactionEvent = LogtoInteractionEvent::signIn;
    // Empty when the answer names no user; test it before use.
    std::optional<QString> userId;

    static LogtoExperienceInteractionResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoExperienceInteractionResponse&) const = default;
};

}  // namespace ZarnKit

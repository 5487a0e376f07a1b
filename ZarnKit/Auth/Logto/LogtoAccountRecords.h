#pragma once

// Records of the account API. Keys are the field names; a missing or null
// optional reads as absent and is left out when written.

#include "AnyCodable.h"

#include "Platform/Json.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace ZarnKit {

// One linked identity of a user.
struct LogtoIdentityValue {
    QString userId;
    std::optional<QMap<QString, AnyCodable>> details;

    static LogtoIdentityValue fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoIdentityValue&) const = default;
};

// The signed-in user's profile as the account API answers it.
struct LogtoUserProfileResponse {
    QString id;
    std::optional<QString> username;
    std::optional<QString> primaryEmail;
    std::optional<QString> primaryPhone;
    std::optional<QString> name;
    std::optional<QString> avatar;
    std::optional<QMap<QString, LogtoIdentityValue>> identities;
    std::optional<bool> hasPassword;

    static LogtoUserProfileResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoUserProfileResponse&) const = default;
};

// A change of the basic profile; an absent field is left unchanged (never sent as null).
struct LogtoUpdateProfileRequest {
    std::optional<QString> name;
    std::optional<QString> avatar;
    std::optional<QString> username;

    static LogtoUpdateProfileRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoUpdateProfileRequest&) const = default;
};

struct LogtoUpdatePrimaryEmailRequest {
    QString email;
    QString newIdentifierVerificationRecordId;

    static LogtoUpdatePrimaryEmailRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoUpdatePrimaryEmailRequest&) const = default;
};

struct LogtoUpdatePrimaryPhoneRequest {
    QString phone;
    QString newIdentifierVerificationRecordId;

    static LogtoUpdatePrimaryPhoneRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoUpdatePrimaryPhoneRequest&) const = default;
};

}  // namespace ZarnKit

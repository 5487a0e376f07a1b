/*
 * Declares the two request bodies and the one response that LogtoVerificationAPI exchanges with
 * the service. A create request names the identifier, the response gives the new record's id, and
 * the verify request sends that id back with the identifier and the code.
 */
#pragma once

// Records of the verification API (codes for the signed-in user's changes).

#include "LogtoIdentifier.h"

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ZarnKit {

struct LogtoCreateVerificationCodeRecordRequest {
    LogtoIdentifier identifier;

    static LogtoCreateVerificationCodeRecordRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoCreateVerificationCodeRecordRequest&) const = default;
};

struct LogtoVerifyVerificationCodeRecordRequest {
    // The fields are filled by position in fromJson and by LogtoVerificationAPI, so reordering
    // them means changing both.
    LogtoIdentifier identifier;
    QString verificationId;
    QString code;

    static LogtoVerifyVerificationCodeRecordRequest fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoVerifyVerificationCodeRecordRequest&) const = default;
};

struct LogtoVerificationRecordResponse {
    // Its JSON key differs from the "verificationId" under which the verify request carries an id.
    QString verificationRecordId;
    // As the service writes it; not interpreted here.
    std::optional<QString> expiresAt;

    static LogtoVerificationRecordResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoVerificationRecordResponse&) const = default;
};

}  // namespace ZarnKit

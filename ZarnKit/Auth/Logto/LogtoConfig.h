#pragma once

#include "Platform/Error.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ZarnKit {

// The OpenID Connect "prompt" of the sign-in request.
enum class LogtoPrompt { login, consent };
QString toRaw(LogtoPrompt prompt);
std::optional<LogtoPrompt> logtoPromptFromRaw(const QString& raw);

// An address that cannot be made from the text given.
class UrlConstructionError : public Platform::Error {
public:
    enum class Kind { unableToConstructUrl };

    explicit UrlConstructionError(QString text) : text_(std::move(text)) {}
    Kind kind() const { return Kind::unableToConstructUrl; }
    const QString& text() const { return text_; }
    QString describe() const override { return QStringLiteral("unableToConstructUrl"); }

private:
    QString text_;
};

namespace LogtoReservedScope {
inline const QString openId = QStringLiteral("openid");
inline const QString offlineAccess = QStringLiteral("offline_access");
inline const QString profile = QStringLiteral("profile");
}  // namespace LogtoReservedScope

inline const QString kLogtoOrganizationsScope = QStringLiteral("urn:logto:scope:organizations");
inline const QString kLogtoOrganizationsResource = QStringLiteral("urn:logto:resource:organizations");

// How the identity client reaches its service and what it asks for.
class LogtoConfig {
public:
    // Throws UrlConstructionError when `endpoint` is not an absolute address
    // with a scheme and a host.
    LogtoConfig(const QString& endpoint, QString appId, QStringList scopes = {}, QStringList resources = {},
                LogtoPrompt prompt = LogtoPrompt::consent, bool usingPersistStorage = true);

    // The configured scopes with the reserved "openid", "offline_access" and
    // "profile" added (each once).
    QStringList scopes() const;
    // The configured resources, followed by the organizations resource when
    // the scopes ask for organizations.
    QStringList resources() const;
    const QUrl& endpoint() const { return endpoint_; }
    const QString& appId() const { return appId_; }
    LogtoPrompt prompt() const { return prompt_; }
    bool usingPersistStorage() const { return usingPersistStorage_; }

private:
    QStringList scopes_;
    QStringList resources_;
    QUrl endpoint_;
    QString appId_;
    LogtoPrompt prompt_;
    bool usingPersistStorage_;
};

}  // namespace ZarnKit

/*
 * Checks the identity client's settings once, at construction, and works out the lists of scopes
 * and resources on each request for them. The members hold the lists as configured; resources()
 * builds on the result of scopes(), so a change to the reserved scopes reaches both.
 */
#include "LogtoConfig.h"

namespace ZarnKit {

QString toRaw(LogtoPrompt prompt)
{
    return prompt == LogtoPrompt::login ? QStringLiteral("login") : QStringLiteral("consent");
}

// The inverse of toRaw(). The match is exact and case-sensitive, so "Login" or an empty text gives
// none.
std::optional<LogtoPrompt> logtoPromptFromRaw(const QString& raw)
{
    if (raw == QLatin1String("login")) return LogtoPrompt::login;
    if (raw == QLatin1String("consent")) return LogtoPrompt::consent;
    return std::nullopt;
}

LogtoConfig::LogtoConfig(const QString& endpoint, QString appId, QStringList scopes, QStringList resources,
                         LogtoPrompt prompt, bool usingPersistStorage)
    : scopes_(std::move(scopes)),
      resources_(std::move(resources)),
      endpoint_(endpoint, QUrl::StrictMode),
      appId_(std::move(appId)),
      prompt_(prompt),
      usingPersistStorage_(usingPersistStorage)
{
    // Every request is made under this address, so one without a host is as
    // unusable as one that does not parse.
    if (endpoint.trimmed() != endpoint || !endpoint_.isValid() || endpoint_.isRelative() || endpoint_.host().isEmpty())
        throw UrlConstructionError(endpoint);
}

QStringList LogtoConfig::scopes() const
{
    // Works on a copy, so scopes_ keeps the configured list and repeated calls agree: a configured
    // "email" yields email, openid, offline_access, profile, in that order.
    QStringList result = scopes_;
    for (const QString& reserved : {LogtoReservedScope::openId, LogtoReservedScope::offlineAccess,
                                    LogtoReservedScope::profile}) {
        if (!result.contains(reserved)) result.push_back(reserved);
    }
    return result;
}

QStringList LogtoConfig::resources() const
{
    QStringList result = resources_;
    if (scopes().contains(kLogtoOrganizationsScope)) result.push_back(kLogtoOrganizationsResource);
    return result;
}

}  // namespace ZarnKit

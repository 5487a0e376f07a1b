/*
 * Answers what the build was configured with, in most cases letting an environment variable
 * override the compiled-in value. The accessors hold no state and pass through value, which reads
 * the environment afresh on each call. Version, build number, names and the built-in identity
 * endpoint bypass it, so the environment cannot change them. The update feed and its key are
 * chosen as a pair by updateSource.
 */
#include "BuildSettings.h"

#include "BuildSettingsValues.h"

#include <QByteArray>

namespace Platform::BuildSettings {

// A variable set to an empty string counts as unset, so the environment can replace a configured
// value but not blank it.
QString value(const char* name, const char* configuredValue)
{
    const QByteArray fromEnvironment = qgetenv(name);
    if (!fromEnvironment.isEmpty()) return QString::fromUtf8(fromEnvironment);
    return QString::fromUtf8(configuredValue);
}

QString shortVersion() { return QString::fromUtf8(BuildSettingsValues::kShortVersion); }
QString buildNumber() { return QString::fromUtf8(BuildSettingsValues::kBuildNumber); }
QString appName() { return QString::fromUtf8(BuildSettingsValues::kAppName); }
QString applicationId() { return QString::fromUtf8(BuildSettingsValues::kApplicationId); }
QString teamIdentifier() { return value("ZARN_TEAM_ID", BuildSettingsValues::kTeamId); }
QString storePageUrl() { return value("ZARN_STORE_PAGE_URL", BuildSettingsValues::kStorePageUrl); }
QString feedbackEmail() { return value("ZARN_FEEDBACK_EMAIL", BuildSettingsValues::kFeedbackEmail); }
QString publicAPIHost() { return value("ZARN_PUBLIC_API_HOST", BuildSettingsValues::kPublicAPIHost); }
QString publicAPISecret() { return value("ZARN_PUBLIC_API_SECRET", BuildSettingsValues::kPublicAPISecret); }
QString legacyAPISecret() { return value("ZARN_LEGACY_API_SECRET", BuildSettingsValues::kLegacyAPISecret); }
QString identityEndpoint() { return value("ZARN_IDENTITY_ENDPOINT", BuildSettingsValues::kIdentityEndpoint); }
QString builtInIdentityEndpoint() { return QString::fromUtf8(BuildSettingsValues::kIdentityEndpoint); }
QString identityClientId() { return value("ZARN_IDENTITY_CLIENT_ID", BuildSettingsValues::kIdentityClientId); }
QString identityResource() { return value("ZARN_IDENTITY_RESOURCE", BuildSettingsValues::kIdentityResource); }
QString socialRedirect() { return value("ZARN_SOCIAL_REDIRECT", BuildSettingsValues::kSocialRedirect); }
QString todayShortcutsLink() { return value("ZARN_TODAY_SHORTCUTS_LINK", BuildSettingsValues::kTodayShortcutsLink); }
QString randomShortcutsLink() { return value("ZARN_RANDOM_SHORTCUTS_LINK", BuildSettingsValues::kRandomShortcutsLink); }
QString helperShortcutsLink() { return value("ZARN_HELPER_SHORTCUTS_LINK", BuildSettingsValues::kHelperShortcutsLink); }
QString progressShortcutsLink() { return value("ZARN_PROGRESS_SHORTCUTS_LINK", BuildSettingsValues::kProgressShortcutsLink); }
// One configured half is enough to shut the environment out: with a feed but no key, the key comes
// back empty even when ZARN_UPDATE_PUBLIC_KEY is set.
UpdateSource updateSource(const char* configuredFeedURL, const char* configuredPublicKey)
{
    // What verifies the updates of a build that names its feed or key is
    // the build's: the environment of whoever starts it cannot swap it.
    if (*configuredFeedURL || *configuredPublicKey)
        return {QString::fromUtf8(configuredFeedURL), QString::fromUtf8(configuredPublicKey)};
    // The empty fallbacks leave a field empty when its variable is unset.
    return {value("ZARN_UPDATE_FEED_URL", ""), value("ZARN_UPDATE_PUBLIC_KEY", "")};
}

QString updateFeedURL()
{
    return updateSource(BuildSettingsValues::kUpdateFeedURL, BuildSettingsValues::kUpdatePublicKey).feedURL;
}
QString updatePublicKey()
{
    return updateSource(BuildSettingsValues::kUpdateFeedURL, BuildSettingsValues::kUpdatePublicKey).publicKey;
}
QString websiteURL() { return value("ZARN_WEBSITE_URL", BuildSettingsValues::kWebsiteURL); }

QUrl websitePage(const QString& path)
{
    // All trailing slashes go, so a base ending in "//" joined with "/docs/faq/" has a single
    // slash at the seam. The path must bring its own leading slash, as none is added.
    QString base = websiteURL();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // Strict parsing makes a malformed address an invalid QUrl instead of a silently corrected
    // one.
    return QUrl(base + path, QUrl::StrictMode);
}

}  // namespace Platform::BuildSettings

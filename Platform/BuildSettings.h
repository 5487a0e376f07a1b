#pragma once

#include <QString>
#include <QUrl>

namespace Platform::BuildSettings {

// A setting of the build: the environment variable `name` when it is set and
// not empty, otherwise the value the build was configured with.
QString value(const char* name, const char* configuredValue);

QString shortVersion();
QString buildNumber();
QString appName();
// Reverse-DNS id of the application: the name of its desktop entries and its
// application id on the desktop.
QString applicationId();
QString teamIdentifier();
// The application's page in the store (the review link adds its write-review
// query); empty when the build has none.
QString storePageUrl();
// The e-mail address the feedback mail goes to.
QString feedbackEmail();

// Host and signing secret of the public wallpaper API.
QString publicAPIHost();
QString publicAPISecret();
// The legacy API's request-signature secret (44 characters); never logged.
QString legacyAPISecret();

// The identity service's base address, the application's client identifier
// there and the resource indicator of the content API.
QString identityEndpoint();
// The identity service's address the build was configured with, whatever the environment says.
QString builtInIdentityEndpoint();
QString identityClientId();
QString identityResource();
// The address social sign-in providers return to (the web application's
// "/api/auth/callback/google"), sent as the connector data's "redirectUri".
QString socialRedirect();

// Shortcut-sharing links of the built-in remote configuration.
QString todayShortcutsLink();
QString randomShortcutsLink();
QString helperShortcutsLink();
QString progressShortcutsLink();

// The update feed's address and the public key that verifies updates, as
// one: those the build was configured with when it names either; only in a
// build that names neither, those of the environment (ZARN_UPDATE_FEED_URL,
// ZARN_UPDATE_PUBLIC_KEY). Both empty when neither names them.
struct UpdateSource {
    QString feedURL;
    QString publicKey;
};
UpdateSource updateSource(const char* configuredFeedURL, const char* configuredPublicKey);
QString updateFeedURL();
QString updatePublicKey();

// The service's web site, and the address of one of its pages ("/docs/faq/"):
// the site's address without a trailing "/", then the path.
QString websiteURL();
QUrl websitePage(const QString& path);

}  // namespace Platform::BuildSettings

# Settings of the build. The version, the build number, the name and the
# application id are fixed when zarn is built; every other one can be
# overridden at run time by the environment variable of the same name (see
# Platform/BuildSettings.h), except the update feed and its key, which the
# environment names only in a build configured with neither.
# Reverse-DNS id of the application: its bus name, its desktop entry's name.
set(ZARN_APPLICATION_ID "com.tavelorn.zarn")
set(ZARN_BUILD_NUMBER "1" CACHE STRING "Build number of the application")
set(ZARN_TEAM_ID "ZARNTEAM00" CACHE STRING "Signing team identifier used in the keychain access group")
set(ZARN_STORE_PAGE_URL "" CACHE STRING "Address of the application's page in the store; the review link adds its write-review query. Empty: none")
set(ZARN_FEEDBACK_EMAIL "feedback@zarn.example" CACHE STRING "E-mail address that the feedback mail goes to")
# Host of the public wallpaper API (host[:port]; a value with "://" gives scheme and host) and
# the secret its bearer tokens are signed with. Never commit a real secret.
set(ZARN_PUBLIC_API_HOST "127.0.0.1" CACHE STRING "Host of the public wallpaper API")
set(ZARN_PUBLIC_API_SECRET "" CACHE STRING "32-character signing secret of the public wallpaper API")
# The legacy API's request-signature secret (44 characters of the Base64 alphabet,
# used as they are). The default is a placeholder; never commit a real secret.
set(ZARN_LEGACY_API_SECRET "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" CACHE STRING "44-character signing secret of the legacy API")
# The identity service: its base address (OpenID Connect below "/oidc"), the
# application's 21-character client identifier there and the resource indicator
# of the content API. The defaults are those of the local identity service.
set(ZARN_IDENTITY_ENDPOINT "http://127.0.0.1:3001" CACHE STRING "Base address of the identity service")
set(ZARN_IDENTITY_CLIENT_ID "zarnlocaltestclient01" CACHE STRING "Client identifier of the application at the identity service")
set(ZARN_IDENTITY_RESOURCE "http://127.0.0.1/zarn-api" CACHE STRING "Resource indicator of the content API at the identity service")
# The web application's address that social sign-in providers return to.
set(ZARN_SOCIAL_REDIRECT "https://zarn.example/api/auth/callback/google" CACHE STRING "Redirect address of social sign-in providers")
# Shortcut-sharing links of the built-in remote configuration (placeholders; nothing acts on them).
set(ZARN_TODAY_SHORTCUTS_LINK "https://www.icloud.com/shortcuts/00000000000000000000000000000001" CACHE STRING "Built-in link of the today shortcut")
set(ZARN_RANDOM_SHORTCUTS_LINK "https://www.icloud.com/shortcuts/00000000000000000000000000000002" CACHE STRING "Built-in link of the random shortcut")
set(ZARN_HELPER_SHORTCUTS_LINK "https://www.icloud.com/shortcuts/00000000000000000000000000000003" CACHE STRING "Built-in link of the helper shortcut")
set(ZARN_PROGRESS_SHORTCUTS_LINK "https://www.icloud.com/shortcuts/00000000000000000000000000000004" CACHE STRING "Built-in link of the progress shortcut")

# The update feed and the public key that verifies what it offers. Updates are
# off unless both are set.
set(ZARN_UPDATE_FEED_URL "" CACHE STRING "Address of the update feed; empty: updates off")
set(ZARN_UPDATE_PUBLIC_KEY "" CACHE STRING "Public key that verifies updates; empty: updates off")

# The service's web site; its pages (the privacy policy...) are paths under it.
set(ZARN_WEBSITE_URL "https://zarn.example" CACHE STRING "Base address of the service's web site")

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildSettingsValues.h @ONLY)

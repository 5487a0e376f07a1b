#pragma once

#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"

#include <QString>

#include <optional>

namespace Velmora {

// Facts about the running process. An instance holds what depends on the
// configuration; everything else is computed when asked.
class AppEnv {
public:
    enum class Env { dev, testFlight, store };
    static QString toRaw(Env env);
    static std::optional<Env> fromRaw(QStringView raw);

    AppEnv(QString appGroupIdentifier, QString keychainService, QString keychainAccessGroupIdentifier);

    QString appGroupIdentifier() const { return appGroupIdentifier_; }
    QString keychainAccessGroupIdentifier() const { return keychainAccessGroupIdentifier_; }
    // The app group's suite; the standard one (Platform::UserDefaults::standard())
    // when the group's cannot be opened.
    Platform::UserDefaults* sharedUserDefaults() const { return sharedUserDefaults_; }
    const Platform::Keychain& keychain() const { return keychain_; }

    std::optional<QString> appGroupDirectory() const;

    static bool isExtension();
    static bool isDev() { return false; }
    static bool isPreview() { return false; }
    static Env currentEnv() { return Env::store; }
    static QString shortVersion();
    static QString build();
    static QString fullVersion();
    static QString osVersion();
    static QString modelName();
    static QString countryCode();
    static QString languageCode();
    static QString appName();
    static std::optional<QString> userDocumentDirectory();
    static std::optional<QString> applicationSupportDirectory();
    static QString tempDirectory();

    // The rules behind the facts above, for the values they are computed from.
    static bool isExtensionBundlePath(const QString& bundlePath);
    static QString fullVersion(const QString& shortVersion, const QString& build);
    // The name of the process's locale as its environment gives it (LC_ALL,
    // then LC_MESSAGES, then LANG: the order Qt builds its system locale from).
    static QString currentLocaleName();
    // The region a locale name spells out ("de_DE.UTF-8", "pt-BR",
    // "zh_Hant_TW", "es_419"); "US" when it names none ("de", "C").
    static QString countryCode(QStringView localeName);
    static QString languageCode(QStringView localeName);

private:
    QString appGroupIdentifier_;
    QString keychainAccessGroupIdentifier_;
    Platform::UserDefaults* sharedUserDefaults_;
    Platform::Keychain keychain_;
};

}  // namespace Velmora

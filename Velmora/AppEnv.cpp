#include "AppEnv.h"

#include "Platform/AppPaths.h"
#include "Platform/Bundle.h"
#include "Platform/Fatal.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/utsname.h>

namespace Velmora {

namespace {
QString requiredBundleText(const char* key)
{
    const QVariant value = Platform::Bundle::main().infoValue(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) {
        Platform::fatal(QStringLiteral("The bundle has no text value for %1").arg(QString::fromLatin1(key)));
    }
    return value.toString();
}

std::optional<QString> firstStandardPath(QStandardPaths::StandardLocation location)
{
    const QStringList paths = QStandardPaths::standardLocations(location);
    if (paths.isEmpty()) return std::nullopt;
    return paths.front();
}

// "12" or "12.4" become "12.0.0" and "12.4.0"; a kernel release "6.1.0-18-amd64" gives "6.1.0".
QString threePartVersion(const QString& text)
{
    static const QRegularExpression leadingNumbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = leadingNumbers.match(text);
    if (!match.hasMatch()) return {};
    const auto part = [&](int index) { return match.captured(index).isEmpty() ? QStringLiteral("0") : match.captured(index); };
    return part(1) + QLatin1Char('.') + part(2) + QLatin1Char('.') + part(3);
}
}  // namespace

QString AppEnv::toRaw(Env env)
{
    switch (env) {
    case Env::dev: return QStringLiteral("dev");
    case Env::testFlight: return QStringLiteral("tf");
    case Env::store: return QStringLiteral("store");
    }
    return {};
}

std::optional<AppEnv::Env> AppEnv::envFromRaw(const QString& raw)
{
    for (Env env : {Env::dev, Env::testFlight, Env::store}) {
        if (toRaw(env) == raw) return env;
    }
    return std::nullopt;
}

AppEnv::AppEnv(QString appGroupIdentifier, QString keychainService, QString keychainAccessGroupIdentifier)
    : appGroupIdentifier_(std::move(appGroupIdentifier)),
      keychainAccessGroupIdentifier_(std::move(keychainAccessGroupIdentifier)),
      standardUserDefaults_(Platform::UserDefaults::standard()),
      sharedUserDefaults_(Platform::UserDefaults::suite(appGroupIdentifier_)),
      keychain_(std::move(keychainService), keychainAccessGroupIdentifier_)
{
    if (!sharedUserDefaults_) sharedUserDefaults_ = standardUserDefaults_;
}

std::optional<QString> AppEnv::appGroupDirectory() const
{
    const QString container = Platform::AppPaths::groupContainer(appGroupIdentifier_);
    if (container.isEmpty()) return std::nullopt;
    return container;
}

bool AppEnv::isExtensionBundlePath(const QString& bundlePath)
{
    return bundlePath.endsWith(QStringLiteral(".appex"));
}

bool AppEnv::isExtension()
{
    return isExtensionBundlePath(Platform::Bundle::main().bundlePath());
}

QString AppEnv::shortVersion() { return requiredBundleText("CFBundleShortVersionString"); }
QString AppEnv::build() { return requiredBundleText("CFBundleVersion"); }
QString AppEnv::appName() { return requiredBundleText("CFBundleName"); }

QString AppEnv::fullVersion(const QString& shortVersion, const QString& build)
{
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString AppEnv::fullVersion() { return fullVersion(shortVersion(), build()); }

QString AppEnv::osVersion()
{
    QString version = threePartVersion(QSysInfo::productVersion());
    if (version.isEmpty()) version = threePartVersion(QSysInfo::kernelVersion());
    return version;
}

QString AppEnv::modelName()
{
    utsname names{};
    if (uname(&names) != 0) return {};
    return QString::fromUtf8(names.machine);
}

QString AppEnv::countryCode()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory) return QStringLiteral("US");
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.isEmpty() ? QStringLiteral("US") : code;
}

QString AppEnv::languageCode()
{
    const QLocale locale;
    if (locale.language() == QLocale::AnyLanguage || locale.language() == QLocale::C) return QStringLiteral("en");
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

std::optional<QString> AppEnv::userDocumentDirectory() { return firstStandardPath(QStandardPaths::DocumentsLocation); }

std::optional<QString> AppEnv::applicationSupportDirectory()
{
    return firstStandardPath(QStandardPaths::GenericDataLocation);
}

QString AppEnv::tempDirectory() { return QDir::tempPath(); }

}  // namespace Velmora

/*
 * Works out facts about the running process from its bundle, the system and the environment. The
 * constructor settles once what needs the configuration, namely the settings suite and the
 * keychain; the static methods keep nothing and compute their answer at each call. The locale
 * methods come in pairs: the one without arguments passes currentLocaleName() to the one that
 * takes a name, so the rules can be applied to any name. A missing bundle text is reported through
 * Platform::fatal(), while other lookups fall back to a default, an empty text or nullopt.
 */
#include "AppEnv.h"

#include "Platform/AppPaths.h"
#include "Platform/Bundle.h"
#include "Platform/Fatal.h"

#include "Platform/RawEnum.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/utsname.h>

#include <algorithm>

namespace Velmora {

namespace {
// The type is checked, not converted: a number stored under the key is refused instead of being
// turned into text.
QString requiredBundleText(const char* key)
{
    const QVariant value = Platform::Bundle::main().infoValue(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) {
        Platform::fatal(QStringLiteral("The bundle has no text value for %1").arg(QString::fromLatin1(key)));
    }
    return value.toString();
}

// Qt lists the writable directory first when it can determine one, so the user's own directory
// comes ahead of system-wide ones. It need not exist yet.
std::optional<QString> firstStandardPath(QStandardPaths::StandardLocation location)
{
    const QStringList paths = QStandardPaths::standardLocations(location);
    if (paths.isEmpty()) return std::nullopt;
    return paths.front();
}

// "12" or "12.4" become "12.0.0" and "12.4.0"; a kernel release "6.1.0-18-amd64" gives "6.1.0".
// (Read by hand: a regular expression would be compiled for each start.)
QString threePartVersion(const QString& text)
{
    QStringList parts;
    qsizetype at = 0;
    while (parts.size() < 3) {
        // isDigit() also accepts the digits of other scripts, hence the limit to ASCII.
        qsizetype end = at;
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128) ++end;
        if (end == at) break;
        parts.append(text.mid(at, end - at));
        if (end >= text.size() || text.at(end) != QLatin1Char('.')) break;
        at = end + 1;
    }
    // Text that does not start with a digit gives an empty result, not "0.0.0", so that
    // osVersion() can tell it failed.
    if (parts.isEmpty()) return {};
    while (parts.size() < 3) parts.append(QStringLiteral("0"));
    return parts.join(QLatin1Char('.'));
}

// "de_DE.UTF-8@euro" becomes "de_DE".
QStringView stripCodesetAndModifier(QStringView localeName)
{
    qsizetype end = localeName.size();
    for (QChar separator : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = localeName.indexOf(separator);
        if (at >= 0) end = std::min(end, at);
    }
    return localeName.left(end);
}

// True for empty text as well, so callers check the length too.
bool isAsciiLetters(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
}

bool isAsciiDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Both directions read this one table, which keeps them inverse. The texts are not the enumerator
// names: testFlight is "tf".
constexpr auto kEnvRawValues = Platform::makeRawValueTable<AppEnv::Env>(
    std::pair{AppEnv::Env::dev, "dev"}, std::pair{AppEnv::Env::testFlight, "tf"}, std::pair{AppEnv::Env::store, "store"});
}  // namespace

QString AppEnv::toRaw(Env env) { return kEnvRawValues.toRaw(env); }

std::optional<AppEnv::Env> AppEnv::fromRaw(QStringView raw) { return kEnvRawValues.fromRaw(raw); }

// Members are initialized in the order the class declares them, so both identifiers must stay
// declared ahead of the suite and the keychain, which are built from them. The identifier
// parameters have been moved from by then; that is why the members are read instead.
AppEnv::AppEnv(QString appGroupIdentifier, QString keychainService, QString keychainAccessGroupIdentifier)
    : appGroupIdentifier_(std::move(appGroupIdentifier)),
      keychainAccessGroupIdentifier_(std::move(keychainAccessGroupIdentifier)),
      sharedUserDefaults_(Platform::UserDefaults::suite(appGroupIdentifier_)),
      keychain_(std::move(keychainService), keychainAccessGroupIdentifier_)
{
    if (!sharedUserDefaults_) sharedUserDefaults_ = Platform::UserDefaults::standard();
}

std::optional<QString> AppEnv::appGroupDirectory() const
{
    const QString container = Platform::AppPaths::groupContainer(appGroupIdentifier_);
    // An empty path must not pass for a directory, because QDir takes it as the current one.
    if (container.isEmpty()) return std::nullopt;
    return container;
}

bool AppEnv::isExtensionBundlePath(const QString& bundlePath)
{
    // Compares the text alone, so the path must come without a trailing slash.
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
    // QSysInfo answers "unknown" when it cannot tell the product version; that has no leading
    // digits, so the kernel release is used.
    if (version.isEmpty()) version = threePartVersion(QSysInfo::kernelVersion());
    return version;
}

QString AppEnv::modelName()
{
    utsname names{};
    if (uname(&names) != 0) return {};
    // The hardware type, such as "x86_64".
    return QString::fromUtf8(names.machine);
}

QString AppEnv::currentLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString name = qEnvironmentVariable(variable);
        // A variable set to empty text counts as unset, so an empty LC_ALL still lets LANG decide.
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("C");
}

// QLocale cannot answer this one: it fills in the likely region, so "de" reads
// as Germany. The region is taken from the name itself instead.
QString AppEnv::countryCode(QStringView localeName)
{
    const QStringView name = stripCodesetAndModifier(localeName);
    QList<QStringView> subtags;
    // Cuts the name into views at each underscore or dash; the last piece is added before the loop
    // ends, so the list has at least one entry.
    for (QStringView rest = name;;) {
        const auto separator = std::find_if(rest.begin(), rest.end(), [](QChar c) { return c == u'_' || c == u'-'; });
        subtags.append(rest.first(separator - rest.begin()));
        if (separator == rest.end()) break;
        rest = rest.sliced(separator - rest.begin() + 1);
    }
    // Starts after the language, so "de" is not mistaken for a region and gives "US". For
    // "zh_Hant_TW", "Hant" is passed over as a script at index 1 and "TW" is returned at index 2.
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QStringView subtag = subtags[i];
        if ((subtag.size() == 2 && isAsciiLetters(subtag)) || (subtag.size() == 3 && isAsciiDigits(subtag)))
            return subtag.toString().toUpper();
        // Only a script (four letters) may stand between the language and the region.
        if (!(i == 1 && subtag.size() == 4 && isAsciiLetters(subtag))) break;
    }
    return QStringLiteral("US");
}

QString AppEnv::languageCode(QStringView localeName)
{
    const QLocale locale(stripCodesetAndModifier(localeName).toString());
    // QLocale turns into the C locale for a name it has no data for, so an unknown language ends
    // up as "en", just as "C" does.
    if (locale.language() == QLocale::AnyLanguage || locale.language() == QLocale::C) return QStringLiteral("en");
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

QString AppEnv::countryCode() { return countryCode(currentLocaleName()); }
QString AppEnv::languageCode() { return languageCode(currentLocaleName()); }

std::optional<QString> AppEnv::userDocumentDirectory() { return firstStandardPath(QStandardPaths::DocumentsLocation); }

std::optional<QString> AppEnv::applicationSupportDirectory()
{
    // This location has no program name in its path, unlike AppDataLocation.
    return firstStandardPath(QStandardPaths::GenericDataLocation);
}

QString AppEnv::tempDirectory() { return QDir::tempPath(); }

}  // namespace Velmora

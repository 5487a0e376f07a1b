/*
 * Answers questions about the running program: its build settings by key, its own path, and where
 * its resource files lie. A single shared object copies the build settings into a map when it is
 * first asked for. Resource lookups start from the folder of the program's path, so overriding
 * that path moves them as well.
 */
#include "Bundle.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Platform {

Bundle& Bundle::main()
{
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle()
{
    info_ = {
        {QStringLiteral("CFBundleShortVersionString"), BuildSettings::shortVersion()},
        {QStringLiteral("CFBundleVersion"), BuildSettings::buildNumber()},
        {QStringLiteral("CFBundleName"), BuildSettings::appName()},
        {QStringLiteral("ZarnUpdateFeedURL"), BuildSettings::updateFeedURL()},
        {QStringLiteral("ZarnUpdatePublicKey"), BuildSettings::updatePublicKey()},
    };
}

QString Bundle::bundlePath() const
{
    if (!pathOverride_.isEmpty()) return pathOverride_;
    // Qt knows the path only once an application object exists; before that, the kernel's link to
    // the executable answers.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QVariant Bundle::infoValue(const QString& key) const
{
    return info_.value(key);
}

std::optional<QString> Bundle::resourcePath(const QString& fileName) const
{
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("ZARN_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty()) folders << fromEnvironment;
    const QString programFolder = QFileInfo(bundlePath()).absolutePath();
    folders << programFolder + QStringLiteral("/resources") << programFolder + QStringLiteral("/../share/zarn");
    for (const QString& folder : folders) {
        const QFileInfo candidate(folder + QLatin1Char('/') + fileName);
        // A folder of that name does not count; the search goes on to the next place.
        if (candidate.isFile()) return candidate.absoluteFilePath();
    }
    return std::nullopt;
}

void Bundle::setInfoForTesting(const QVariantMap& info) { info_ = info; }
void Bundle::setBundlePathForTesting(const QString& path) { pathOverride_ = path; }

}  // namespace Platform

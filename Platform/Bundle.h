#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace Platform {

// The running program seen as an application bundle: its path and its
// information dictionary ("CFBundleShortVersionString", "CFBundleVersion",
// "CFBundleName", the updater's "ZarnUpdateFeedURL" and "ZarnUpdatePublicKey",
// ...), filled from the settings of the build.
class Bundle {
public:
    static Bundle& main();

    QString bundlePath() const;
    QVariant infoValue(const QString& key) const;  // invalid when absent
    // A file among the program's resources: $ZARN_RESOURCES_DIR, then "resources/"
    // beside the program, then "../share/zarn/" above it.
    std::optional<QString> resourcePath(const QString& fileName) const;

    // Tests replace what the build supplies.
    void setInfoForTesting(const QVariantMap& info);
    void setBundlePathForTesting(const QString& path);

private:
    Bundle();
    QVariantMap info_;
    QString pathOverride_;
};

}  // namespace Platform

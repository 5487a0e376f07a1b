#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace Platform {

// The running program seen as an application bundle: its path and its
// information dictionary ("CFBundleShortVersionString", "CFBundleVersion",
// "CFBundleName", ...), filled from the settings of the build.
class Bundle {
public:
    static Bundle& main();

    QString bundlePath() const;
    QVariant infoValue(const QString& key) const;  // invalid when absent

    // Tests replace what the build supplies.
    void setInfoForTesting(const QVariantMap& info);
    void setBundlePathForTesting(const QString& path);

private:
    Bundle();
    QVariantMap info_;
    QString pathOverride_;
};

}  // namespace Platform

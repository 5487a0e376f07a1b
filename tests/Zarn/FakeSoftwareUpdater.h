#pragma once

#include "Platform/Error.h"
#include "Platform/SoftwareUpdater.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace ZarnTest {

// An updater the test drives: it starts or fails, reports what it is told
// and counts the checks, calling `onCheck` at each.
class FakeSoftwareUpdater final : public Platform::SoftwareUpdater {
public:
    bool failsToStart = false;
    CheckStart answer = CheckStart::sessionStarted;
    int checks = 0;
    bool canCheck = true;
    QDateTime lastCheck;
    std::function<void()> onCheck;

    void start() override
    {
        if (failsToStart) throw Platform::SimpleError(QStringLiteral("no feed"));
    }
    bool canCheckForUpdates() const override { return canCheck; }
    QDateTime lastUpdateCheckDate() const override { return lastCheck; }
    CheckStart checkForUpdates() override
    {
        ++checks;
        if (onCheck) onCheck();
        return answer;
    }
};

// Bundle settings with both update settings.
inline QVariantMap updateConfiguration()
{
    return {{QStringLiteral("ZarnUpdateFeedURL"), QStringLiteral("https://example.com/feed")},
            {QStringLiteral("ZarnUpdatePublicKey"), QStringLiteral("key")}};
}

}  // namespace ZarnTest

#pragma once

#include <QMap>
#include <QString>

namespace ZarnKit {

// The one entry for usage events.
class ZarnAnalytics {
public:
    ZarnAnalytics() = delete;

    // Sends the named event with its text properties. Never fails.
    static void trackEvent(const QString& name, const QMap<QString, QString>& properties);
};

}  // namespace ZarnKit

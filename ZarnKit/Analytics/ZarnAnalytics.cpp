#include "ZarnAnalytics.h"

namespace ZarnKit {

// No analytics service is set up yet, so every event is dropped.
void ZarnAnalytics::trackEvent(const QString&, const QMap<QString, QString>&) {}

}  // namespace ZarnKit

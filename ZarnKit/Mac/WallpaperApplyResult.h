#pragma once

#include "DisplayApplicationOutcome.h"

#include <QList>
#include <QString>

namespace ZarnKit {

// A change that set the picture on at least one display.
struct WallpaperApplyResult {
    qint64 wallpaperID = 0;
    QString imageUrl;  // the address that was downloaded: the device image's when there is one
    QList<DisplayApplicationOutcome> outcomes;  // one per resolved screen, in screen order

    // The outcomes that carry an error, in order.
    QList<DisplayApplicationOutcome> failedDisplays() const
    {
        QList<DisplayApplicationOutcome> failed;
        for (const DisplayApplicationOutcome& outcome : outcomes)
            if (!outcome.succeeded()) failed.push_back(outcome);
        return failed;
    }

    friend bool operator==(const WallpaperApplyResult&, const WallpaperApplyResult&) = default;
};

}  // namespace ZarnKit

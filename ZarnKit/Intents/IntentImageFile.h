#pragma once

#include "IntentFile.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ZarnKit {

// The common end of the shortcut actions: from a fetched wallpaper record to
// the image file, with the failure events.
struct IntentImageFile {
    // Which action runs the step; decides the failure events' metadata.
    enum class Handler { random, today, given };

    Handler handler = Handler::today;
    QString eventName;
    // The action's own event metadata ("from_favorites" for the random one).
    ZarnAnalytics::Properties metadata;
    // Names the file "<id>.jpg" and goes into the failure events as "id".
    qint64 wallpaperId = 0;
    QString imageUrl;
    std::optional<QString> deviceImageUrl;

    // Takes the device image address when there is one, else the image
    // address, downloads it and returns its bytes as "<id>.jpg" typed JPEG.
    // An address that is not an http or https URL throws
    // IntentsError::missingWallpaper; a failed download or read,
    // IntentsError::downloadFailed; each after its failure event.
    // The step for a fetched record, named by the record's id.
    template <typename Record>
    static IntentImageFile forRecord(Handler handler, QString eventName, ZarnAnalytics::Properties metadata,
                                     const Record& record)
    {
        return {.handler = handler,
                .eventName = std::move(eventName),
                .metadata = std::move(metadata),
                .wallpaperId = record.id,
                .imageUrl = record.imageUrl,
                .deviceImageUrl = record.deviceImageUrl};
    }

    // Takes the step by value: the coroutine keeps its own copy.
    static QCoro::Task<IntentFile> run(IntentImageFile step);
};

}  // namespace ZarnKit

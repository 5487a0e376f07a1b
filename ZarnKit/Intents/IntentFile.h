#pragma once

#include <QByteArray>
#include <QString>

namespace ZarnKit {

// The file a shortcut action answers with: the image's bytes under a name of
// its own and a content type, held in memory.
struct IntentFile {
    static inline const QString kJPEGContentType = QStringLiteral("image/jpeg");

    QByteArray data;
    QString fileName;
    QString contentType;

    friend bool operator==(const IntentFile&, const IntentFile&) = default;
};

}  // namespace ZarnKit

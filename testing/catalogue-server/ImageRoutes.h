#pragma once

#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnTesting {

class CatalogueServer;

// "/images/<id>?size=<width>x<height>": a generated JPEG of that size; a file
// name may follow the id ("/images/<id>/photo.JPG?size=..."), with the same answer.
void installImageRoutes(CatalogueServer& server);

// "/videos/<id>.mov": a generated QuickTime movie for each catalogue entry whose
// "livePhotoVideo" names that path.
void installVideoRoutes(CatalogueServer& server);

// The address of the server's image `id` in `size`.
QString imageURL(const QUrl& serverURL, qint64 id, QSize size);

// "<width>x<height>" with both between 1 and 8192; absent otherwise.
std::optional<QSize> parseImageSize(const QString& text);

}  // namespace ZarnTesting

#pragma once

#include "ZarnKit/API/ZarnTag.h"

#include <QList>
#include <QString>

namespace Zarn {

// One preview cell of a tag's section.
struct WallpaperLibraryItem {
    qint64 id = 0;
    ZarnKit::ZarnTagPreviewWallpaper wallpaper;
    QString imageURL;

    friend bool operator==(const WallpaperLibraryItem&, const WallpaperLibraryItem&) = default;
};

// One tag of the library with its preview cells, in the server's order.
struct LibrarySection {
    QString id;  // "tag_<tag id>"
    ZarnKit::ZarnTag tag;
    QList<WallpaperLibraryItem> wallpapers;

    // A tag without previews gives a section without cells.
    static LibrarySection of(const ZarnKit::ZarnTag& tag);

    friend bool operator==(const LibrarySection&, const LibrarySection&) = default;
};

// One section per tag, none left out.
QList<LibrarySection> librarySections(const QList<ZarnKit::ZarnTag>& tags);

}  // namespace Zarn

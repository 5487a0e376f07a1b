/*
 * Turns the server's tags into library sections, one per tag in the same order, with one cell per
 * preview wallpaper.
 */
#include "LibrarySection.h"

namespace Zarn {

LibrarySection LibrarySection::of(const ZarnKit::ZarnTag& tag)
{
    // A tag with id 7 gets the section id "tag_7", so the id depends on the tag and not on its
    // position.
    LibrarySection section{.id = QStringLiteral("tag_") + QString::number(tag.id), .tag = tag, .wallpapers = {}};
    section.wallpapers.reserve(tag.previewWallpapers.size());
    for (const ZarnKit::ZarnTagPreviewWallpaper& preview : tag.previewWallpapers)
        section.wallpapers.push_back({.id = preview.id, .wallpaper = preview, .imageURL = preview.mediumThumbnail});
    return section;
}

QList<LibrarySection> librarySections(const QList<ZarnKit::ZarnTag>& tags)
{
    QList<LibrarySection> sections;
    sections.reserve(tags.size());
    for (const ZarnKit::ZarnTag& tag : tags) sections.push_back(LibrarySection::of(tag));
    return sections;
}

}  // namespace Zarn

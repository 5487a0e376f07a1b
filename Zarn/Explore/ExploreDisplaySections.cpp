/*
 * Turns each server section into at most one row for the page. The loop visits every section with
 * a Display, whose overload for that section type returns the row or nothing. Small builders map
 * single elements, and titledRow runs one of them over a whole list, so the collection, tag and
 * categories rows share their code.
 */
#include "ExploreDisplaySections.h"

#include "Zarn/Common/DateTemplateText.h"

namespace Zarn {

namespace {
using Section = ViewExploreSection;

const QString kHeroTitleTemplate = QStringLiteral("EEEE, MMM d");

// Heroes take the large thumbnail where wallpaperItem takes the medium one. Without an author the
// subtitle is unset, not an empty string.
HeroImage heroImage(const ZarnKit::ExploreTodayWallpaper& wallpaper, const QLocale& locale)
{
    return {.id = wallpaper.id,
            .identifier = wallpaper.identifier,
            .imageURL = wallpaper.largeThumbnail,
            .livePhotoVideoURL = wallpaper.livePhotoVideo,
            .title = DateTemplateText::format(wallpaper.date, kHeroTitleTemplate, locale),
            .subtitle = wallpaper.author ? std::optional(wallpaper.author->name) : std::nullopt,
            .isLocked = false};
}

// The body does not depend on Kind, so one mapping serves wallpapers of any kind.
template <typename Kind>
WallpaperItem wallpaperItem(const ZarnKit::ThumbnailWallpaper<Kind>& wallpaper)
{
    return {.id = wallpaper.id,
            .imageURL = wallpaper.mediumThumbnail,
            .identifier = wallpaper.identifier,
            .livePhotoVideoURL = wallpaper.livePhotoVideo,
            .isLocked = false,
            .title = std::nullopt};
}

Category category(const ZarnKit::ExploreTag& tag)
{
    return {.id = tag.id, .name = tag.name, .imageURL = tag.thumbnail, .count = std::nullopt};
}

// The titled row of `server` with its items made by `make`.
template <typename Row, typename ServerRow, typename Make>
Row titledRow(const ServerRow& server, Make make)
{
    // ServerRow must offer id, title, moreLink and data; the items keep the server's order.
    Row row{.id = server.id, .title = server.title, .moreLink = server.moreLink, .items = {}};
    row.items.reserve(server.data.size());
    for (const auto& item : server.data) row.items.push_back(make(item));
    return row;
}

// The display section of one server section; none when it is left out.
struct Display {
    qsizetype index;
    // Only a reference, so a Display must not outlive the caller's locale. It is made as a
    // temporary for a single visit.
    const QLocale& locale;

    std::optional<Section> operator()(const ZarnKit::ExploreTodaySection& today) const
    {
        if (today.data.isEmpty()) return std::nullopt;
        // A today section at index 2 becomes "hero_2" even when the two before it were empty and
        // left out.
        Section::Today row{.id = QStringLiteral("hero_") + QString::number(index), .heroImages = {}};
        for (const auto& wallpaper : today.data) row.heroImages.push_back(heroImage(wallpaper, locale));
        return Section{.value = std::move(row)};
    }

    std::optional<Section> operator()(const ZarnKit::ExploreCollectionsSection& collections) const
    {
        // The items are passed on in the server's own type, with no builder between.
        return Section{.value = Section::Collections{.id = collections.id,
                                                     .title = collections.title,
                                                     .moreLink = collections.moreLink,
                                                     .items = collections.data}};
    }

    std::optional<Section> operator()(const ZarnKit::ExploreCollectionSection& collection) const
    {
        if (collection.data.isEmpty()) return std::nullopt;
        // wallpaperItem is a template and cannot be handed over by name alone; the lambda lets the
        // compiler pick Kind for each item. category is a plain function and needs no such
        // wrapper.
        return Section{.value = titledRow<Section::Collection>(collection, [](const auto& w) { return wallpaperItem(w); })};
    }

    std::optional<Section> operator()(const ZarnKit::ExploreTagSection& tag) const
    {
        if (tag.data.isEmpty()) return std::nullopt;
        return Section{.value = titledRow<Section::Tag>(tag, [](const auto& w) { return wallpaperItem(w); })};
    }

    std::optional<Section> operator()(const ZarnKit::ExploreTagsSection& tags) const
    {
        if (tags.data.isEmpty()) return std::nullopt;
        return Section{.value = titledRow<Section::Tags>(tags, category)};
    }
};
}  // namespace

QList<ViewExploreSection> exploreDisplaySections(const QList<ZarnKit::ExploreSection>& content, const QLocale& locale)
{
    QList<ViewExploreSection> sections;
    for (qsizetype i = 0; i < content.size(); ++i) {
        // std::visit needs an overload for every alternative, so a new section type must get one
        // in Display before this compiles.
        if (auto section = std::visit(Display{i, locale}, content.at(i).value)) sections.push_back(std::move(*section));
    }
    return sections;
}

}  // namespace Zarn

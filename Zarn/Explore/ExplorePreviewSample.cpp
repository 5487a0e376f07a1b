/*
 * Assembles four rows from literals, with no clock, locale or network involved, so every call
 * gives equal content. Three rows are filled as locals first, then all four are wrapped in page
 * order: today, collections, tag, categories. The image names do not begin with "http", so
 * WallpaperImageView looks them up as assets.
 */
#include "ExplorePreviewSample.h"

namespace Zarn {

namespace {
using Section = ViewExploreSection;

// Gives "preview-hero-" for "hero-"; callers append a number where they want one picture for each
// item.
QString sampleImage(const char* name) { return QStringLiteral("preview-") + QString::fromLatin1(name); }
}  // namespace

QList<ViewExploreSection> explorePreviewSections()
{
    // Literal text in the form that exploreDisplaySections gives hero titles. The length of this
    // list also sets how many heroes there are.
    const QStringList days{QStringLiteral("Monday, Jun 2"), QStringLiteral("Sunday, Jun 1"),
                           QStringLiteral("Saturday, May 31"), QStringLiteral("Friday, May 30"),
                           QStringLiteral("Thursday, May 29")};
    Section::Today today{.id = QStringLiteral("hero_0"), .heroImages = {}};
    // For i = 0 this gives id 1, "preview-hero-1" and the Monday title; the last has id 5.
    for (qsizetype i = 0; i < days.size(); ++i)
        today.heroImages.push_back({.id = 1 + i,
                                    .identifier = std::nullopt,
                                    .imageURL = sampleImage("hero-") + QString::number(i + 1),
                                    .livePhotoVideoURL = std::nullopt,
                                    .title = days.at(i),
                                    .subtitle = QStringLiteral("Sample Author"),
                                    .isLocked = false});

    // The count is text here, not a number.
    const ZarnKit::ExploreCollection collection{.id = QStringLiteral("sample-collection"),
                                                .name = QStringLiteral("Sample Collection"),
                                                .totalWallpapersCount = QStringLiteral("12"),
                                                .previewWallpapers = std::nullopt,
                                                .author = std::nullopt,
                                                .style = ZarnKit::ExploreCollectionStyle::fan};
    Section::Tag summer{.id = QStringLiteral("sample-tag"), .title = QStringLiteral("Summer"), .moreLink = std::nullopt,
                        .items = {}};
    // Both ends are included, so this makes four items, the first with "preview-summer-101". The
    // ids start at 101 to stay apart from the heroes' 1 to 5.
    for (qint64 id = 101; id <= 104; ++id)
        summer.items.push_back({.id = id,
                                .imageURL = sampleImage("summer-") + QString::number(id),
                                .identifier = std::nullopt,
                                .livePhotoVideoURL = std::nullopt,
                                .isLocked = false,
                                .title = std::nullopt});
    Section::Tags categories{.id = QStringLiteral("sample-tags"), .title = QStringLiteral("Popular Categories"),
                             .moreLink = std::nullopt, .items = {}};
    const QStringList names{QStringLiteral("Nature"), QStringLiteral("City"), QStringLiteral("Abstract")};
    // Ids run from 201 to 203, and all three categories share the picture "preview-category".
    for (qsizetype i = 0; i < names.size(); ++i)
        categories.items.push_back({.id = 201 + i, .name = names.at(i), .imageURL = sampleImage("category"), .count = std::nullopt});

    // today, summer and categories are moved from here and must not be read afterwards.
    return {Section{.value = std::move(today)},
            Section{.value = Section::Collections{.id = QStringLiteral("sample-collections"),
                                                  .title = QStringLiteral("Featured Collections"),
                                                  .moreLink = std::nullopt,
                                                  .items = {collection}}},
            Section{.value = std::move(summer)}, Section{.value = std::move(categories)}};
}

}  // namespace Zarn

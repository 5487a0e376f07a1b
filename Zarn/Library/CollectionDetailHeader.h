#pragma once

#include "ZarnKit/API/ZarnCollection.h"

#include "ZarnPublicAPI/ZarnAuthor.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace Zarn {

// The texts of a detail page's header block.
struct CollectionDetailHeader {
    std::optional<ZarnPublicAPI::ZarnAuthor> author;
    std::optional<QString> description;
    QList<ZarnKit::ZarnCollectionHeaderLink> links;
    std::optional<QString> content;  // Markdown

    // Whether `text` is absent or only white space and line breaks.
    static bool isBlank(const std::optional<QString>& text);

    // The author row, the description and the links stand together when
    // any of them is there (a blank but present description counts).
    bool hasInformation() const { return author || description || !links.isEmpty(); }
    bool showsDescription() const { return !isBlank(description); }
    bool showsContent() const { return !isBlank(content); }
    // The author's name, only where the author wants it shown.
    std::optional<QString> shownAuthorName() const;

    friend bool operator==(const CollectionDetailHeader&, const CollectionDetailHeader&) = default;
};

// `text` as a URL; absent when it is absent, empty or does not parse.
std::optional<QUrl> urlFromText(const std::optional<QString>& text);

}  // namespace Zarn

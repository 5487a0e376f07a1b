/*
 * Decides which parts of a detail page's header are fit to show, and turns server text into URLs,
 * with absence as the answer for unusable input.
 */
#include "CollectionDetailHeader.h"

namespace Zarn {

bool CollectionDetailHeader::isBlank(const std::optional<QString>& text)
{
    // QString::trimmed() takes the Unicode white space, line breaks included.
    return !text || text->trimmed().isEmpty();
}

std::optional<QString> CollectionDetailHeader::shownAuthorName() const
{
    if (!author || !author->showName) return std::nullopt;
    return author->name;
}

std::optional<QUrl> urlFromText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    // StrictMode rejects malformed text, such as a stray percent sign, which the default tolerant
    // mode would repair.
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace Zarn

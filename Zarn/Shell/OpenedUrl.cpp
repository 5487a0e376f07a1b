/*
 * Vets addresses from outside and shortens them for the log; strict parsing decides what is
 * opened, while logging parses tolerantly so that refused texts can be shown too.
 */
#include "OpenedUrl.h"

namespace Zarn::OpenedUrl {

namespace {
constexpr qsizetype kMaximumLength = 8192;
constexpr char kScheme[] = "zarn:";

// Unicode case folding would take more than ASCII letters for these.
bool beginsWithScheme(QStringView text)
{
    // The array's size counts the closing null: 6 - 1 = 5 characters.
    constexpr qsizetype length = sizeof kScheme - 1;
    if (text.size() < length) return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != char16_t(kScheme[i])) return false;
    }
    return true;
}
}  // namespace

std::optional<QUrl> accepted(QStringView text)
{
    // Length and scheme are tested first, so an oversized text is never copied or parsed.
    if (text.size() > kMaximumLength || !beginsWithScheme(text)) return std::nullopt;
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString loggable(const QUrl& url)
{
    const QString shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (shown.size() <= kLoggedLength) return shown;
    // An address with 300 characters left is shown as its first 256, followed by the count 300.
    return shown.left(kLoggedLength) + QStringLiteral("… (%1 characters)").arg(shown.size());
}

QString loggable(const QString& text)
{
    const QString shown = text.size() > kMaximumLength ? QString() : loggable(QUrl(text));
    if (shown.isEmpty()) return QStringLiteral("(an unreadable text of %1 characters)").arg(text.size());
    return shown;
}

}  // namespace Zarn::OpenedUrl

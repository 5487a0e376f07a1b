#include "FeedbackMail.h"

#include "Platform/BuildSettings.h"

namespace Zarn {

std::optional<QUrl> feedbackMailURL(const QString& address)
{
    // Anything that would add header fields or a second part is no plain address.
    if (address.isEmpty() || address.contains(QLatin1Char('?')) || address.contains(QLatin1Char('#'))) return std::nullopt;
    const QUrl url(QStringLiteral("mailto:") + address, QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty()) return std::nullopt;
    return url;
}

void openFeedbackMail(const std::shared_ptr<Platform::LinkOpener>& opener)
{
    if (const std::optional<QUrl> url = feedbackMailURL(Platform::BuildSettings::feedbackEmail()))
        opener->open(*url, /*allowMailto=*/true);
}

}  // namespace Zarn

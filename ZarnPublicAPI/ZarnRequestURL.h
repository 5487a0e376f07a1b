#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnPublicAPI {

// `path` appended to `baseURL` with exactly one "/" between them, and the
// target resolution, when there is one (also an empty one), as the query item
// "targetResolution". Absent when the result is not a valid address.
std::optional<QUrl> requestURL(const QUrl& baseURL, const QString& path, const std::optional<QString>& targetResolution);

}  // namespace ZarnPublicAPI

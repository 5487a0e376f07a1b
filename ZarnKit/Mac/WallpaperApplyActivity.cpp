/*
 * Reads the variant that holds a change's current step: whether work is under way, which source it
 * is for, and a text for logs. Each answer comes from the alternative held at the moment, so no
 * separate state has to be kept in step with it.
 */
#include "WallpaperApplyActivity.h"

#include "Platform/Overloaded.h"

namespace ZarnKit {

namespace {
QString sourceText(const std::optional<WallpaperSource>& source)
{
    return source ? toRaw(*source) : QStringLiteral("nil");
}
}  // namespace

bool WallpaperApplyActivity::isInProgress() const
{
    return std::holds_alternative<Fetching>(value_) || std::holds_alternative<Downloading>(value_) ||
           std::holds_alternative<Applying>(value_);
}

std::optional<WallpaperSource> WallpaperApplyActivity::source() const
{
    // The last lambda takes the alternatives that carry no source. It spells out its return type
    // because std::visit needs the same type from every branch.
    return std::visit(Platform::Overloaded{
                          [](const Fetching& step) { return step.source; },
                          [](const Downloading& step) { return step.source; },
                          [](const Applying& step) { return step.source; },
                          [](const auto&) { return std::optional<WallpaperSource>(); },
                      },
                      value_);
}

QString WallpaperApplyActivity::describe() const
{
    // There is no catch-all here, so a new alternative does not compile until it has a text.
    return std::visit(Platform::Overloaded{
                          [](const Idle&) { return QStringLiteral("idle"); },
                          [](const Fetching& step) {
                              // Both values go into one arg() call, so a percent sign in the first
                              // is not taken for a place marker.
                              return QStringLiteral("fetching(%1, wallpaperID: %2)")
                                  .arg(sourceText(step.source),
                                       step.wallpaperID ? QString::number(*step.wallpaperID) : QStringLiteral("nil"));
                          },
                          [](const Downloading& step) { return QStringLiteral("downloading(%1)").arg(sourceText(step.source)); },
                          [](const Applying& step) { return QStringLiteral("applying(%1)").arg(sourceText(step.source)); },
                          [](const Succeeded&) { return QStringLiteral("succeeded"); },
                          [](const Failed& step) { return QStringLiteral("failed(%1)").arg(step.message); },
                      },
                      value_);
}

}  // namespace ZarnKit

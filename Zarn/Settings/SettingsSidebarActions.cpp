/*
 * Carries out the actions behind the sidebar's rows through the services handed in at
 * construction, plus the settings state that the cache row passes in. Web pages go through one
 * check in openPage before they reach the link opener. The object keeps nothing but its services,
 * so its methods may be called in any order. The free function at the end reads only the tray
 * model and tells a random apply from any other.
 */
#include "SettingsSidebarActions.h"

#include "SettingsState.h"

#include "Zarn/Common/FeedbackMail.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Menu/WallpaperActivity.h"
#include "Zarn/Navigation/RandomWallpaperAction.h"

#include "Velmora/Logging/Logging.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/ReviewManager.h"

#include "Platform/BuildSettings.h"

namespace Zarn {

namespace {

// The line comes in as an argument because __LINE__ written here would give this function's own
// line for every row.
void trace(const char* row, std::uint64_t line)
{
    Velmora::logTrace(QStringLiteral(__FILE__), QString::fromLatin1(row), line);
}

}  // namespace

SettingsSidebarActions::Services SettingsSidebarActions::Services::production()
{
    return Services{
        .linkOpener = Platform::LinkOpener::system(),
        .review = [] { ZarnKit::ReviewManager::shared().review(); },
        .openRandomWallpaper = randomWallpaperAction(MacMenuBarModel::shared()),
    };
}

SettingsSidebarActions::SettingsSidebarActions(Services services) : services_(std::move(services)) {}

void SettingsSidebarActions::randomWallpaper() const
{
    trace("randomActionSettingsRow", __LINE__);
    // Calling an empty std::function throws, so the test makes this service optional.
    if (services_.openRandomWallpaper) services_.openRandomWallpaper();
}

void SettingsSidebarActions::rate() const
{
    trace("rateSettingsRow", __LINE__);
    ZarnKit::ZarnAnalytics::trackEvent(QStringLiteral("rate"));
    if (services_.review) services_.review();
}

void SettingsSidebarActions::faq() const
{
    trace("faqSettingsRow", __LINE__);
    ZarnKit::ZarnAnalytics::trackEvent(QStringLiteral("faq"));
    openPage(faqPage());
}

void SettingsSidebarActions::feedback() const
{
    trace("feedbackSettingsRow", __LINE__);
    ZarnKit::ZarnAnalytics::trackEvent(QStringLiteral("feedback"));
    openFeedbackMail(services_.linkOpener);
}

void SettingsSidebarActions::clearCache(SettingsState& state) const
{
    trace("cacheSettingsRow", __LINE__);
    state.clearCache();
}

void SettingsSidebarActions::submitWallpapers() const
{
    trace("submitWallpapersSettingsRow", __LINE__);
    if (const auto& page = submissionPage()) openPage(*page);
}

QUrl SettingsSidebarActions::faqPage() { return Platform::BuildSettings::websitePage(QStringLiteral("/docs/faq/")); }

const std::optional<QUrl>& SettingsSidebarActions::submissionPage()
{
    // The lambda runs on the first call only and its result is kept, an empty one included, so a
    // page that formed no link is not tried again.
    static const std::optional<QUrl> page = []() -> std::optional<QUrl> {
        const QUrl url = Platform::BuildSettings::websitePage(QStringLiteral("/submit-wallpapers"));
        if (url.isValid() && !url.isRelative()) return url;
        return std::nullopt;
    }();
    return page;
}

void SettingsSidebarActions::openPage(const QUrl& page) const
{
    // Both tests are needed: QUrl counts a bare path such as "/docs/faq/" as valid although it
    // names no host.
    if (!page.isValid() || page.isRelative()) return;
    services_.linkOpener->open(page);
}

bool isApplyingRandomWallpaper(const MacMenuBarModel& model)
{
    if (!model.isApplying()) return false;
    const ZarnKit::WallpaperApplyActivity& activity = model.activity().state();
    // A source carried by the activity outranks the current operation: with another source here
    // the answer is false even if the operation says random. Without a source the operation
    // decides.
    if (activity.isInProgress() && activity.source()) return *activity.source() == ZarnKit::WallpaperSource::random;
    return model.currentOperation() == ZarnKit::WallpaperSource::random;
}

}  // namespace Zarn

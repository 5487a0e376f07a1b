#pragma once

#include "Platform/LinkOpener.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Zarn {

class MacMenuBarModel;
class SettingsState;

// What the sidebar's action rows do. A row that traces writes its trace line
// first, then sends its usage event, then acts; an event goes out even when
// the page or mail address it then opens does not form a link.
class SettingsSidebarActions {
public:
    struct Services {
        std::shared_ptr<Platform::LinkOpener> linkOpener;
        std::function<void()> review;
        std::function<void()> openRandomWallpaper;

        // The desktop's links, the review manager and a random wallpaper on
        // the shared tray model.
        static Services production();
    };

    explicit SettingsSidebarActions(Services services);

    // "Get a Random Wallpaper": no event.
    void randomWallpaper() const;
    // "I love Zarn": event "rate", then the review prompt.
    void rate() const;
    // "FAQ": event "faq", then the web site's "/docs/faq/" in the browser.
    void faq() const;
    // "Feedback": event "feedback", then the feedback mail.
    void feedback() const;
    // "Clear Cache": no event.
    void clearCache(SettingsState& state) const;
    // "Submit Wallpapers": no event; the web site's "/submit-wallpapers",
    // made once per process; nothing opens when it forms no link.
    void submitWallpapers() const;

    static QUrl faqPage();
    static const std::optional<QUrl>& submissionPage();

private:
    void openPage(const QUrl& page) const;

    Services services_;
};

// Whether the running apply is a random one: the in-progress activity's
// source when it carries one, else the model's current operation.
bool isApplyingRandomWallpaper(const MacMenuBarModel& model);

}  // namespace Zarn

#pragma once

#include "Zarn/Navigation/ScreenContext.h"

#include <QWidget>

class QLabel;

namespace Zarn {

class AppUpdateService;
class SettingsRow;

// The About pane: the text logo and the full version ("2.3.0 (120)") over two
// rows. "What's New" pushes the release notes onto the context's navigation
// state. "Check for Updates…" stands only while the update service is
// available, enabled while it can check; activating it sends
// "mac_check_updates" (from "about"), then starts the check. It follows the
// service's changes while shown.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(ScreenContext context, AppUpdateService& updates, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return versionLabel_; }
    SettingsRow* whatsNewRow() const { return whatsNewRow_; }
    SettingsRow* checkForUpdatesRow() const { return checkForUpdatesRow_; }

private:
    void followUpdateService();
    void checkForUpdates();

    ScreenContext context_;
    AppUpdateService& updates_;
    QLabel* versionLabel_;
    SettingsRow* whatsNewRow_;
    SettingsRow* checkForUpdatesRow_;
};

}  // namespace Zarn

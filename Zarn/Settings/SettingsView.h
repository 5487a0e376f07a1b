#pragma once

#include "SettingsPane.h"
#include "SettingsSidebar.h"
#include "SettingsViewModel.h"

#include "Zarn/Navigation/ScreenContext.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QDialog;
class QSplitter;

namespace Zarn {

class CustomNavigationStack;
class MacMenuBarModel;
class NavigationState;

// The settings window's content: the sidebar beside the detail column, a
// navigation stack whose root is the selected pane's screen (the window
// shade when none is selected), and the sign-in sheet over the window while
// the model asks for it. Its first appearance refreshes the settings state;
// every appearance measures the cache and reads the displays again.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `outer` carries the window's random-wallpaper action and relaunch.
    SettingsView(SettingsViewModel::Dependencies dependencies, MacMenuBarModel& menuBarModel,
                 SettingsSidebar::Environment environment, ScreenContext outer, QWidget* parent = nullptr);

    SettingsViewModel& model() const { return *model_; }
    SettingsSidebar* sidebar() const { return sidebar_; }
    CustomNavigationStack* detail() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }
    // The root of the detail column now.
    QWidget* paneView() const { return paneView_; }
    QDialog* loginSheet() const { return loginSheet_; }

    // The detail column's root for `pane`, new: the pane's screen, an empty
    // page for `debugAPI`, the window shade for none.
    static QWidget* paneRoot(std::optional<SettingsPane> pane, const ScreenContext& context, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSelectedPane();
    void followLoginRequest(bool shown);

    SettingsViewModel* model_;
    MacMenuBarModel& menuBarModel_;
    QSplitter* splitter_;
    SettingsSidebar* sidebar_;
    CustomNavigationStack* detail_ = nullptr;
    QWidget* paneHolder_ = nullptr;
    QPointer<QWidget> paneView_;
    ScreenContext rootContext_;
    QPointer<QDialog> loginSheet_;
};

}  // namespace Zarn

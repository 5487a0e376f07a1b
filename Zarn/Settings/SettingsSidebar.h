#pragma once

#include "SettingsSidebarActions.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QLabel;

namespace Zarn {

class ElidedLabel;
class MacMenuBarModel;
class SettingsRow;
class SettingsRowDetail;
class SettingsSwitch;
class SettingsViewModel;

// The settings window's sidebar: a grouped form of four sections (the
// account and the favourites; the random wallpaper, its history and the
// apply error; "Preference"; "More"). Rows redraw whenever the window's
// model, its settings state or the tray model change.
class SettingsSidebar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 316;
    static constexpr int kIdealWidth = 340;
    static constexpr int kMaximumWidth = 420;

    struct Environment {
        SettingsSidebarActions::Services actions;
        // The signed-in user's masked display name ("-" without any).
        std::function<QString()> maskedDisplayName;
        // Whether the desktop asks for no animation; read at each change.
        std::function<bool()> reduceMotion;

        static Environment production();
    };

    SettingsSidebar(SettingsViewModel& model, MacMenuBarModel& menuBarModel, Environment environment,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Whether the dice pulses now.
    bool isDicePulsing() const;

private:
    QWidget* accountSection(QWidget* form);
    QWidget* wallpaperSection(QWidget* form);
    QWidget* preferenceSection(QWidget* form);
    QWidget* moreSection(QWidget* form);
    SettingsRow* addRow(QWidget* section, const char* name, const QString& symbol, QWidget* title, QWidget* detail,
                        std::function<void()> action);
    void render();

    SettingsViewModel& model_;
    MacMenuBarModel& menuBarModel_;
    Environment environment_;
    SettingsSidebarActions actions_;

    ElidedLabel* accountName_ = nullptr;
    SettingsRow* randomRow_ = nullptr;
    QLabel* randomTitle_ = nullptr;
    QGraphicsOpacityEffect* diceLook_ = nullptr;
    QAbstractAnimation* dicePulse_ = nullptr;
    QLabel* applyError_ = nullptr;
    SettingsSwitch* launchAtLogin_ = nullptr;
    QLabel* launchAtLoginError_ = nullptr;
    SettingsRowDetail* automationDetail_ = nullptr;
    SettingsRowDetail* cacheDetail_ = nullptr;
};

}  // namespace Zarn

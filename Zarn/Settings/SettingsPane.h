#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Zarn {

// The panes of the settings window's detail column; each raw value is the
// case's name.
enum class SettingsPane {
    account,
    favorites,
    randomHistory,
    diagnostics,
    about,
    appearance,
    debugAPI,
    wallpaperAutomation,
};

QString toRaw(SettingsPane pane);
std::optional<SettingsPane> settingsPaneFromRaw(QStringView raw);
const std::array<SettingsPane, 8>& allSettingsPanes();

}  // namespace Zarn

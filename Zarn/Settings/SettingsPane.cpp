/*
 * Converts settings panes to and from their raw strings through a single table, which also
 * supplies the list of all panes.
 */
#include "SettingsPane.h"

#include "Platform/RawEnum.h"

namespace Zarn {

namespace {

// A new pane needs an entry here and the count of 8 raised wherever it appears.
constexpr Platform::RawValueTable<SettingsPane, 8> kPanes{{{
    {SettingsPane::account, "account"},
    {SettingsPane::favorites, "favorites"},
    {SettingsPane::randomHistory, "randomHistory"},
    {SettingsPane::diagnostics, "diagnostics"},
    {SettingsPane::about, "about"},
    {SettingsPane::appearance, "appearance"},
    {SettingsPane::debugAPI, "debugAPI"},
    {SettingsPane::wallpaperAutomation, "wallpaperAutomation"},
}}};

}  // namespace

QString toRaw(SettingsPane pane) { return kPanes.toRaw(pane); }

std::optional<SettingsPane> settingsPaneFromRaw(QStringView raw) { return kPanes.fromRaw(raw); }

const std::array<SettingsPane, 8>& allSettingsPanes()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::array<SettingsPane, 8> panes = kPanes.allCases();
    return panes;
}

}  // namespace Zarn

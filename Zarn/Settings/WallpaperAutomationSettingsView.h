#pragma once

#include "ZarnKit/Mac/DisplayDescriptor.h"
#include "ZarnKit/Mac/DisplayTarget.h"
#include "ZarnKit/Mac/WallpaperAutomationRuntimeStatus.h"

#include "Platform/Timestamp.h"

#include <QList>
#include <optional>
#include <variant>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace Zarn {

class MacMenuBarModel;
class SettingsRowContent;
class SettingsRowDetail;

// The form for automatic wallpaper changes: on or off, the source, the
// interval and the display, then when the next change is due and the last
// failure. Keeps no settings of its own: every control shows the shared
// menu-bar model's mirrors and every pick goes to the automation coordinator,
// followed by its usage event; the form redraws from what the model reports.
//
// The pickers react to `activated`, so a pick equal to the current value
// still sends its event (the coordinator then changes nothing).
class WallpaperAutomationSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit WallpaperAutomationSettingsView(MacMenuBarModel& model, QWidget* parent = nullptr);

    // The display picker's options in order: all displays, then (on a
    // desktop with a picture per monitor) the main display and every
    // connected display by its id and name.
    static QList<ZarnKit::DisplayTarget> displayOptions(const QList<ZarnKit::DisplayDescriptor>& displays,
                                                        bool onePictureForAllDisplays);

    // The next-change row: held back until the screens wake, or the planned
    // time. None while automatic changes are off or nothing is planned.
    struct WaitingForScreen {
        friend bool operator==(const WaitingForScreen&, const WaitingForScreen&) = default;
    };
    using NextChange = std::variant<WaitingForScreen, Platform::Timestamp>;
    static std::optional<NextChange> nextChange(bool isAutomationActive,
                                                const ZarnKit::WallpaperAutomationRuntimeStatus& runtime);

    QCheckBox* enabledSwitch() const { return enabled_; }
    QComboBox* sourcePicker() const { return source_; }
    QComboBox* intervalPicker() const { return interval_; }
    QComboBox* displayPicker() const { return display_; }
    // What the next-change row says: "Next: When the screen wakes", or the
    // date and the time of the planned change; empty while there is no row.
    QString nextChangeText() const;
    // The red last failure; empty when there is none.
    QString failureText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pickSource(int index);
    void pickInterval(int index);
    void pickDisplay(int index);
    void showPreferences();
    void showDisplays();
    void showRuntime();

    MacMenuBarModel& model_;
    QList<ZarnKit::DisplayTarget> displayTargets_;
    QCheckBox* enabled_;
    QComboBox* source_;
    QComboBox* interval_;
    QComboBox* display_;
    // The next change and the last failure; hidden while it has neither.
    QWidget* status_;
    SettingsRowContent* nextChange_;
    SettingsRowDetail* nextDetail_;
    QLabel* waitingForScreen_;
    QLabel* failure_;
};

}  // namespace Zarn

#pragma once

#include "TestEnvironment.h"

#include <QProcess>
#include <QString>

namespace ZarnTest {

// A D-Bus session bus of this test's own, started with the test's folders,
// on which the real dconf-service starts on first use of GSettings. The
// shared test session's bus would start dconf-service with that bus's own
// XDG_CONFIG_HOME, and its database is the user's real settings.
// Points DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this process (and so
// of the programs it starts) at the bus; stops the bus when destroyed.
//
// GSettings in this process use the bus too. GLib keeps the first folders and
// session bus it sees for the whole process: make one SettingsBus (with its
// TestEnvironment) per test executable, before anything in the process uses
// GLib's folders or session bus.
class SettingsBus {
public:
    explicit SettingsBus(const TestEnvironment& environment);
    ~SettingsBus();
    SettingsBus(const SettingsBus&) = delete;
    SettingsBus& operator=(const SettingsBus&) = delete;

    // Whether the bus runs and GSettings in this process will find the
    // database it serves.
    bool isRunning() const { return failure_.isEmpty(); }
    QString address() const { return address_; }
    // Why the bus did not start, or why this process cannot use it.
    QString failure() const { return failure_; }

private:
    QProcess daemon_;
    QString address_;
    QString failure_;
};

}  // namespace ZarnTest

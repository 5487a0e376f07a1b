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
class SettingsBus {
public:
    explicit SettingsBus(const TestEnvironment& environment);
    ~SettingsBus();
    SettingsBus(const SettingsBus&) = delete;
    SettingsBus& operator=(const SettingsBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString address() const { return address_; }
    // Why the bus did not start.
    QString failure() const { return failure_; }

private:
    QProcess daemon_;
    QString address_;
    QString failure_;
};

}  // namespace ZarnTest

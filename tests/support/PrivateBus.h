#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ZarnTest {

// A D-Bus daemon of the test's own, standing in for the system or the session
// bus. It activates no services, so only what the test starts is on it. This
// process's connection to it is `connection()`; environment variables are not
// touched. Stops with the test, even when the test aborts.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    // Why the bus did not start.
    QString failure() const { return failure_; }
    QString address() const { return address_; }
    QDBusConnection connection() const;

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString connectionName_;
    QString failure_;
};

// A python3-dbusmock process on a private bus, as the system and the session
// bus alike: `arguments` are dbusmock's (a template, or a name, a path and an
// interface). Stops with the test.
class BusMock {
public:
    BusMock(const PrivateBus& bus, const QStringList& arguments);
    ~BusMock();
    BusMock(const BusMock&) = delete;
    BusMock& operator=(const BusMock&) = delete;

    // Waits until `name` is owned on the bus; false (with failure()) when the
    // mock ends first or does not claim it within a minute.
    bool waitForName(const QString& name);
    QString failure() const { return failure_; }

    // Emits `signal` of `interface` from the mock's object at `path`.
    bool emitSignal(const QString& name, const QString& path, const QString& interface, const QString& signal,
                    const QString& signature, const QVariantList& arguments);

private:
    QDBusConnection bus_;
    QProcess process_;
    QString failure_;
};

}  // namespace ZarnTest

#pragma once

#include "PrivateBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace ZarnTest {

// The real Secret Service (gnome-keyring) on a bus of the test's own, with
// its keyrings in a folder of its own and its login collection unlocked, so
// that a test may make it slow (pause()/resume(), SIGSTOP and SIGCONT: calls
// wait on the bus meanwhile) or lock it, without touching the test session's
// keyring. Stops with the test.
// Waits until this process's default keychain has run every call asked of it
// so far (a read queued after them answers then); false when it did not within
// a minute.
bool keychainHasRunWhatWasAsked();

class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool isRunning() const { return failure_.isEmpty(); }
    QString failure() const { return failure_; }
    const PrivateBus& bus() const { return bus_; }
    // `environment` with this bus as the session bus.
    QProcessEnvironment onThisBus(QProcessEnvironment environment) const;
    // Makes this bus this process's session bus, so that its keychain is this
    // keyring: before libsecret first connects.
    void serveThisProcess() const;

    void pause();
    void resume();
    // Locks the login collection (no prompt); a program's unlock would need one.
    bool lock();
    // Unlocks it with its password, as the user would at a prompt.
    bool unlock();
    // Ends the daemon: the bus has no Secret Service from then on.
    void stop();

    // Starts counting the Secret Service's Unlock calls on this bus (each asks
    // the user to unlock); false when the bus cannot be watched.
    bool countUnlockCalls();
    // The Unlock calls since counting began or since the last time asked.
    int unlockCalls();

    // secret-tool on this bus; the item's text, or none when it is absent.
    std::optional<QString> lookup(const QString& service, const QString& key) const;
    bool store(const QString& service, const QString& key, const QString& value) const;

private:
    QTemporaryDir folder_;
    PrivateBus bus_;
    QProcess daemon_;
    QProcess monitor_;
    QByteArray monitored_;
    QString failure_;
};

}  // namespace ZarnTest

#pragma once

#include "PrivateXServer.h"

#include <QDBusMessage>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ZarnTest {

// Debian's real Plasma shell (plasmashell), headless: a session bus of its
// own that activates the KDE helpers as a desktop session does, an Xvfb
// display of its own, and the shell with the folders of `environment` and a
// runtime folder of its own. stop() ends every process of that session,
// the D-Bus-activated helpers (kactivitymanagerd, kglobalaccel5, kded5,
// kscreen_backend_launcher...) included.
class HeadlessPlasma {
public:
    explicit HeadlessPlasma(QProcessEnvironment environment);
    ~HeadlessPlasma();
    HeadlessPlasma(const HeadlessPlasma&) = delete;
    HeadlessPlasma& operator=(const HeadlessPlasma&) = delete;

    // Starts the bus and the X server (`width` by `height`); false, with
    // failure(), when either does not start.
    bool startSession(int width, int height);
    // Starts plasmashell and waits until it answers evaluateScript with a
    // desktop on its first screen (or refuses scripts): false, with
    // failure(), when it does not within a few tens of seconds.
    bool startShell();
    void stopShell();
    // Ends the shell, every other process of the session, the bus and the X server.
    void stop();

    QString failure() const { return failure_; }
    QString busAddress() const { return busAddress_; }
    QString display() const { return display_; }
    // What the session's screen shows now (see PrivateXServer::grabScreen).
    QImage grabScreen() const { return xServer_ ? xServer_->grabScreen() : QImage(); }

    // The shell's answer to `script` over the session's bus; `error` gets
    // the shell's error text when it refuses (and the answer is empty).
    QString evaluate(const QString& script, QString* error = nullptr) const;

    // The processes other than this one whose environment names the
    // session's bus: what is left of the session.
    QList<qint64> sessionProcesses() const;

private:
    QDBusMessage evaluateCall(const QString& script) const;

    QProcessEnvironment environment_;
    QTemporaryDir runtime_;
    QProcess bus_;
    std::unique_ptr<PrivateXServer> xServer_;
    QProcess shell_;
    QString busAddress_;
    QString display_;
    QString failure_;
};

}  // namespace ZarnTest

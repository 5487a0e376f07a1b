#pragma once

#include "PrivateXServer.h"

#include <QDBusMessage>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <memory>

namespace ZarnTest {

// Debian's real Plasma shell (plasmashell), headless: a session bus of its
// own that activates the KDE helpers as a desktop session does, an X
// display of its own (Xvfb, or Xorg with dummy monitors), and the shell with
// the folders of `environment` and a runtime folder of its own. stop() ends
// every process of that session, the D-Bus-activated helpers
// (kactivitymanagerd, kglobalaccel, kded, kscreen_backend_launcher...)
// included.
//
// The shell is this system's, or, given `root`, the one of another Debian's
// root (made by scripts/debian13.sh): the bus and the shell then run inside
// that root, as this process's user, with the session's folders (HOME, with
// the XDG folders beneath it, and the runtime folder) bound in at the same
// paths, while the X server and this process stay outside and reach the bus
// by its socket's path.
class HeadlessPlasma {
public:
    explicit HeadlessPlasma(QProcessEnvironment environment, QString root = {});
    ~HeadlessPlasma();
    HeadlessPlasma(const HeadlessPlasma&) = delete;
    HeadlessPlasma& operator=(const HeadlessPlasma&) = delete;

    // Starts the bus and the X server (Xvfb of `width` by `height`, or Xorg
    // with dummy monitors) and learns the shell's version; false, with
    // failure(), when either does not start or there is no plasmashell.
    bool startSession(int width, int height);
    bool startSession(PrivateXServer::DummyMonitors monitors);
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
    // The shell's version, as `plasmashell --version` tells it.
    QVersionNumber shellVersion() const { return shellVersion_; }
    // What the session's screen shows now (see PrivateXServer::grabScreen).
    QImage grabScreen() const { return xServer_ ? xServer_->grabScreen() : QImage(); }
    // The session's X server, once startSession() made it.
    PrivateXServer* xServer() const { return xServer_.get(); }
    // The titles of the windows the session's screen shows (mapped children of
    // its root window; there is no window manager).
    QStringList shownWindowTitles() const;

    // The process of the shell that owns org.kde.plasmashell (in the root
    // too); 0 when none does.
    qint64 shellProcessId() const;

    // The shell's answer to `script` over the session's bus; `error` gets
    // the shell's error text when it refuses (and the answer is empty).
    QString evaluate(const QString& script, QString* error = nullptr) const;

    // The processes other than this one whose environment names the
    // session's bus: what is left of the session.
    QList<qint64> sessionProcesses() const;

private:
    bool startSession(std::unique_ptr<PrivateXServer> server);
    QDBusMessage evaluateCall(const QString& script) const;
    // `program` with `arguments` started in `process`, in the root when there is one.
    void startInSession(QProcess& process, const QString& program, const QStringList& arguments) const;
    // The program and arguments that run `command` in the root, with the
    // session's environment.
    QStringList inRoot(const QStringList& command) const;
    // The environment of what starts a session's program: the session's, or
    // this process's for the root's launcher.
    QProcessEnvironment launcherEnvironment() const;
    bool learnShellVersion();

    QProcessEnvironment environment_;
    QString root_;
    QTemporaryDir runtime_;
    QProcess bus_;
    std::unique_ptr<PrivateXServer> xServer_;
    QProcess shell_;
    QString busAddress_;
    QString display_;
    QVersionNumber shellVersion_;
    QString failure_;
};

}  // namespace ZarnTest

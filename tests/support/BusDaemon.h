#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ZarnTest {

// Makes `process` end with the test, even when the test ends without running
// destructors.
void endWithTest(QProcess& process);

// Terminates `process`, killing it when it does not end within 10 s.
void stopProcess(QProcess& process);

// Starts dbus-daemon in `daemon` with `arguments` (besides --nofork and
// --print-address) and returns its address once it listens; empty, with
// `failure` set, when it does not start. A `launcher` (a program and its
// arguments) runs dbus-daemon in its place, e.g. inside another root.
QString startBusDaemon(QProcess& daemon, const QStringList& arguments, QString& failure, const QStringList& launcher = {});

}  // namespace ZarnTest

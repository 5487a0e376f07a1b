#pragma once

#include <QObject>

namespace Platform {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches SIGINT and SIGTERM from now on, also when the parent process left
    // them blocked. A signal caught before install() is kept and reported once
    // the event loop runs, so a signal during start-up still quits cleanly.
    // Needs no application object: call it as the first statement of main().
    // False when the signals cannot be caught (no pipe could be made).
    static bool catchSignals();

    // The object that reports the signals; made on the first call, on the main
    // thread, once the application object exists. Catches the signals too if
    // catchSignals() has not run. Null when they cannot be caught.
    static TerminationSignals* install();

signals:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(int readFd);
    void readPending();
    int readFd_;
};

}  // namespace Platform

#pragma once

#include <QObject>

#include <chrono>

namespace Platform {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread. A second
// one, once the first was caught, ends the process at once, as the signal
// does by default: the way out of a quit that does not end.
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

    // From the first signal on, the program has `bound` to end: a thread of
    // its own logs "Quitting on signal <number>" at once (whatever the main
    // thread is doing), and when the bound passes before quitEnded(), logs
    // that, gives the settings' writers at most 1 s to write what is left,
    // writes out the log and ends the process with 128 + the signal's
    // number. Call once, after catchSignals().
    static void boundQuit(std::chrono::milliseconds bound);
    // The quit is over (the program leaves main): the bound no longer applies.
    static void quitEnded();

signals:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(int readFd);
    void readPending();
    int readFd_;
};

}  // namespace Platform

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace Platform {
class SingleInstance;
}

namespace Zarn {

// Starts a new zarn and quits this one, for choices that take effect at
// launch (the interface language). The new process must own the program's
// bus name, so this one gives it up first; when the start fails it takes the
// name back and keeps running.
class ApplicationRelauncher {
public:
    // Starts `program` with `arguments` as a process of its own that outlives
    // this one; false, with the reason in `error`, when it did not start.
    using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments, QString& error)>;

    static bool startDetached(const QString& program, const QStringList& arguments, QString& error);

    // `program` defaults to this process's own executable; `quit` to ending
    // the event loop.
    explicit ApplicationRelauncher(Platform::SingleInstance& instance, ProcessStarter start = &startDetached,
                                   std::function<void()> quit = {}, QString program = {});

    // Gives the name up, starts the program without arguments and asks this
    // process to quit. False, with the reason, when the program did not start
    // (the name is then this process's again).
    bool relaunch(QString& error);

private:
    Platform::SingleInstance& instance_;
    ProcessStarter start_;
    std::function<void()> quit_;
    QString program_;
};

}  // namespace Zarn

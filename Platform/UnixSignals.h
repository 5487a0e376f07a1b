#pragma once

#include <QObject>

namespace Platform {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; call once, on the main thread.
    static TerminationSignals* install();

signals:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(int readFd);
    void readPending();
    int readFd_;
};

}  // namespace Platform

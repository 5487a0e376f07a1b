#include "SessionGate.h"

#include <QCoroSignal>
#include <QObject>

#include <atomic>

namespace ZarnKit {

namespace {

class GateSignal : public QObject {
    Q_OBJECT
signals:
    void opened();
};

std::atomic<bool>& openFlag()
{
    static std::atomic<bool> open{true};
    return open;
}

// Made on first use, wherever that is; its signal reaches waiters on any
// thread through their own (queued) connections.
GateSignal& openedSignal()
{
    static GateSignal* signal = new GateSignal;
    return *signal;
}

}  // namespace

void SessionGate::close()
{
    openedSignal();
    openFlag() = false;
}

void SessionGate::open()
{
    if (openFlag().exchange(true)) return;
    emit openedSignal().opened();
}

bool SessionGate::isOpen() { return openFlag(); }

QCoro::Task<> SessionGate::opened()
{
    if (isOpen()) co_return;
    GateSignal wake;
    QObject::connect(&openedSignal(), &GateSignal::opened, &wake, &GateSignal::opened);
    // Opened between the check and the connection.
    if (isOpen()) co_return;
    co_await qCoro(&wake, &GateSignal::opened);
}

}  // namespace ZarnKit

#include "SessionGate.moc"

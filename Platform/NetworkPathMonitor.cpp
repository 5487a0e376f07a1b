/*
 * Translates Qt's reachability into a satisfied or unsatisfied path and signals it when it
 * changes. start() loads the source, stores a first path and queues its report; later changes come
 * through applyReachability(), which drops repeats. Until the queued report has run, changes only
 * update the stored path, so listeners get one first signal with the latest value.
 */
#include "NetworkPathMonitor.h"

#include <QMetaObject>

namespace Platform {

NetworkPath NetworkPath::fromReachability(QNetworkInformation::Reachability reachability)
{
    const Status status =
        reachability == QNetworkInformation::Reachability::Disconnected ? Status::unsatisfied : Status::satisfied;
    return {status, reachability};
}

bool NetworkInformationReachability::load()
{
    const bool loaded = QNetworkInformation::loadDefaultBackend()
                        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* information = QNetworkInformation::instance();
    // Loading is not enough: the backend in use may lack reachability, so that is checked on the
    // instance itself.
    if (!loaded || !information || !information->supports(QNetworkInformation::Feature::Reachability)) return false;
    // load() may be called again; a second connection would deliver each change twice.
    if (!connected_) {
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                &NetworkInformationReachability::reachabilityChanged);
        connected_ = true;
    }
    return true;
}

QNetworkInformation::Reachability NetworkInformationReachability::reachability() const
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    return information ? information->reachability() : QNetworkInformation::Reachability::Unknown;
}

NetworkPathMonitor::NetworkPathMonitor(QObject* parent)
    : NetworkPathMonitor(std::make_unique<NetworkInformationReachability>(), parent)
{
}

NetworkPathMonitor::NetworkPathMonitor(std::unique_ptr<ReachabilitySource> source, QObject* parent)
    : QObject(parent), source_(std::move(source))
{
    qRegisterMetaType<Platform::NetworkPath>();
}

NetworkPathMonitor::~NetworkPathMonitor() = default;

void NetworkPathMonitor::start()
{
    if (started_) return;
    started_ = true;

    if (source_->load()) {
        // Connected before the value is read, so that no later change is missed.
        connect(source_.get(), &ReachabilitySource::reachabilityChanged, this, &NetworkPathMonitor::applyReachability);
        currentPath_ = NetworkPath::fromReachability(source_->reachability());
    } else {
        currentPath_ = NetworkPath{};
    }
    // Reported from the event loop, as a platform monitor reports from its
    // own queue: the caller finishes its start-up first.
    initialReportPending_ = true;
    QMetaObject::invokeMethod(this, &NetworkPathMonitor::reportInitialPath, Qt::QueuedConnection);
}

void NetworkPathMonitor::reportInitialPath()
{
    initialReportPending_ = false;
    // start() has set currentPath_ before queueing this call, so it holds a value.
    emit pathUpdated(*currentPath_);
}

void NetworkPathMonitor::applyReachability(QNetworkInformation::Reachability reachability)
{
    const NetworkPath path = NetworkPath::fromReachability(reachability);
    // Compares both status and reachability: going from Local to Online is reported although both
    // are satisfied.
    if (path == currentPath_) return;
    currentPath_ = path;
    // The pending first report carries the newest path.
    if (!initialReportPending_) emit pathUpdated(path);
}

}  // namespace Platform

#include "moc_NetworkPathMonitor.cpp"

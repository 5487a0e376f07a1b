#pragma once

#include <QNetworkInformation>
#include <QObject>

#include <memory>
#include <optional>

namespace Platform {

// What the network offers right now.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied };

    Status status = Status::satisfied;
    // As the backend reports it; Unknown where no backend loaded.
    QNetworkInformation::Reachability reachability = QNetworkInformation::Reachability::Unknown;

    bool isSatisfied() const { return status == Status::satisfied; }

    // Only a known loss of every connection is unsatisfied: a local or site
    // network may still reach the service, and a backend that cannot tell
    // must not hold back the work that waits for the network.
    static NetworkPath fromReachability(QNetworkInformation::Reachability reachability);

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

// Where the monitor learns reachability from.
class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads a backend; false when none can report reachability.
    virtual bool load() = 0;
    // Meaningful only after load() returned true.
    virtual QNetworkInformation::Reachability reachability() const = 0;

signals:
    void reachabilityChanged(QNetworkInformation::Reachability reachability);
};

// QNetworkInformation: the platform's default backend (NetworkManager), else
// any backend that reports reachability (GLib's network monitor).
class NetworkInformationReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    using ReachabilitySource::ReachabilitySource;
    bool load() override;
    QNetworkInformation::Reachability reachability() const override;

private:
    bool connected_ = false;
};

// Watches the network path. start() reports the current path soon after, from
// the event loop, and every change after that. Where no backend loads, the
// path is one satisfied path, reported once. Signals come on the monitor's
// thread.
class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    explicit NetworkPathMonitor(QObject* parent = nullptr);
    explicit NetworkPathMonitor(std::unique_ptr<ReachabilitySource> source, QObject* parent = nullptr);
    ~NetworkPathMonitor() override;

    // Starting again changes nothing.
    void start();
    bool isStarted() const { return started_; }
    // Absent before start().
    std::optional<NetworkPath> currentPath() const { return currentPath_; }

signals:
    void pathUpdated(const Platform::NetworkPath& path);

private:
    void applyReachability(QNetworkInformation::Reachability reachability);
    void reportInitialPath();

    std::unique_ptr<ReachabilitySource> source_;
    bool started_ = false;
    bool initialReportPending_ = false;
    std::optional<NetworkPath> currentPath_;
};

}  // namespace Platform

Q_DECLARE_METATYPE(Platform::NetworkPath)

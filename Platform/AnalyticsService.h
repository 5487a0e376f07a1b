#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace Platform {

struct AnalyticsOptions {
    QUrl endpoint;   // events are posted here as JSON
    QString apiKey;  // sent as a bearer token when present

    // From the service's settings resource: keys "ENDPOINT_URL" (http or https) and "API_KEY".
    static std::optional<AnalyticsOptions> fromPropertyList(const QString& path);
};

// The usage-analytics service: once configured, events are queued and posted
// in batches in the background. The queue is bounded; while the endpoint
// cannot be reached, the oldest events are dropped and sending backs off.
class AnalyticsService : public QObject {
    Q_OBJECT
public:
    // The conventional name of the settings resource in the application's resources.
    static constexpr const char* kResourceName = "AnalyticsService-Info.plist";
    static constexpr std::size_t kMaximumQueuedEvents = 500;
    static constexpr int kMaximumBatch = 50;

    static AnalyticsService& shared();

    bool isConfigured() const;
    void configure(const AnalyticsOptions& options);
    // May be called from any thread; never blocks on the network.
    void logEvent(const QString& name, const QMap<QString, QString>& parameters);

    std::size_t queuedEventCount() const;

private:
    AnalyticsService();
    void scheduleSend(int delayMs);
    void sendBatch();
    QCoro::Task<> post(AnalyticsOptions options, QByteArray body, quint64 lastSent);

    struct Event {
        quint64 sequence = 0;  // increases with every queued event
        QString name;
        QMap<QString, QString> parameters;
        qint64 timestampMs = 0;
    };

    mutable std::mutex mutex_;
    std::optional<AnalyticsOptions> options_;
    std::deque<Event> queue_;
    quint64 nextSequence_ = 1;
    bool sending_ = false;
    int backoffMs_ = 0;

    QNetworkAccessManager* network_ = nullptr;
    QTimer* sendTimer_ = nullptr;
};

}  // namespace Platform

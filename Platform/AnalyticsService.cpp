/*
 * Queues usage events from any thread and posts them as JSON batches from the service's own
 * thread. logEvent appends to the queue and wakes scheduleSend, whose single-shot timer runs
 * sendBatch; that copies the front of the queue and starts post, which removes the events once
 * they are settled and schedules the next round. The mutex guards the options, queue, sequence
 * counter, sending flag and backoff, while the timer and the network manager belong to the
 * service's thread. Events logged before configure are discarded.
 */
#include "AnalyticsService.h"

#include "PropertyList.h"
#include "RedirectLoop.h"
#include "TransferDeadlines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace Platform {

namespace {
constexpr std::chrono::milliseconds kIdleTimeout{15000};
// The collector's answer is never used; a longer one fails like a broken one.
constexpr qint64 kLargestAnswer = 4 * 1024;
constexpr int kFirstBackoffMs = 5000;
constexpr int kMaximumBackoffMs = 300000;
}  // namespace

// Gives nothing unless the endpoint is a valid http or https address with a host. A missing
// API_KEY is accepted: the key stays empty and post sends no Authorization header.
std::optional<AnalyticsOptions> AnalyticsOptions::fromPropertyList(const QString& path)
{
    const auto dictionary = readPropertyListDictionary(path);
    if (!dictionary) return std::nullopt;
    AnalyticsOptions options;
    options.endpoint = QUrl(dictionary->value(QStringLiteral("ENDPOINT_URL")).toString(), QUrl::StrictMode);
    options.apiKey = dictionary->value(QStringLiteral("API_KEY")).toString();
    const QString scheme = options.endpoint.scheme();
    if (!options.endpoint.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        options.endpoint.host().isEmpty())
        return std::nullopt;
    return options;
}

AnalyticsService& AnalyticsService::shared()
{
    // The first caller may be on any thread, so the object moves to the application's thread,
    // whose event loop runs its timer and queued calls. It is never deleted, so no destructor runs
    // at exit.
    static AnalyticsService* service = [] {
        auto* created = new AnalyticsService();
        if (auto* app = QCoreApplication::instance()) created->moveToThread(app->thread());
        return created;
    }();
    return *service;
}

AnalyticsService::AnalyticsService() = default;

bool AnalyticsService::isConfigured() const
{
    std::lock_guard lock(mutex_);
    return options_.has_value();
}

void AnalyticsService::configure(const AnalyticsOptions& options)
{
    std::lock_guard lock(mutex_);
    options_ = options;
}

std::size_t AnalyticsService::queuedEventCount() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void AnalyticsService::logEvent(const QString& name, const QMap<QString, QString>& parameters)
{
    {
        std::lock_guard lock(mutex_);
        if (!options_) return;
        queue_.push_back({nextSequence_++, name, parameters, QDateTime::currentMSecsSinceEpoch()});
        while (queue_.size() > kMaximumQueuedEvents) queue_.pop_front();
        // During a batch or a backoff wait, post sees to the next send itself, so nothing is
        // scheduled here.
        if (sending_ || backoffMs_ > 0) return;
    }
    // Gather the events of one burst into one request.
    QMetaObject::invokeMethod(this, [this] { scheduleSend(0); }, Qt::QueuedConnection);
}

void AnalyticsService::scheduleSend(int delayMs)
{
    if (!sendTimer_) {
        sendTimer_ = new QTimer(this);
        sendTimer_->setSingleShot(true);
        connect(sendTimer_, &QTimer::timeout, this, &AnalyticsService::sendBatch);
    }
    // A running timer keeps its delay, so the calls of one burst collapse into a single send.
    if (!sendTimer_->isActive()) sendTimer_->start(delayMs);
}

void AnalyticsService::sendBatch()
{
    QJsonArray events;
    AnalyticsOptions options;
    int count = 0;
    quint64 lastSent = 0;
    {
        std::lock_guard lock(mutex_);
        if (sending_ || !options_ || queue_.empty()) return;
        options = *options_;
        for (const Event& event : queue_) {
            if (count == kMaximumBatch) break;
            QJsonObject parameters;
            for (auto it = event.parameters.cbegin(); it != event.parameters.cend(); ++it)
                parameters.insert(it.key(), it.value());
            events.append(QJsonObject{{QStringLiteral("name"), event.name},
                                      {QStringLiteral("params"), parameters},
                                      {QStringLiteral("timestamp_ms"), event.timestampMs}});
            lastSent = event.sequence;
            ++count;
        }
        // Set under the same lock as the copy, so that no second batch takes the same events; post
        // clears it.
        sending_ = true;
    }
    // The coroutine starts at once and runs on after this handle is gone, which is why it takes
    // its arguments by value.
    [[maybe_unused]] auto posting =
        post(options, QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson(QJsonDocument::Compact), lastSent);
}

// Through the program's redirect loop, so that the key stays with the
// endpoint's origin, and within the request deadline.
QCoro::Task<> AnalyticsService::post(AnalyticsOptions options, QByteArray body, quint64 lastSent)
{
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(options.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!options.apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + options.apiKey.toUtf8());
    // Named, not braced in the call: g++ 12 destroys such a temporary twice.
    Hop hop{.request = request, .method = "POST", .body = std::move(body)};
    TransferLimits limits{.idleTimeout = kIdleTimeout, .deadline = QDeadlineTimer(requestDeadline(), Qt::PreciseTimer)};
    const RedirectOptions redirects;
    const RedirectOutcome outcome =
        co_await sendFollowingRedirects(network_, std::move(hop), std::move(limits), kLargestAnswer, redirects);
    const bool answered = outcome.end == RedirectOutcome::End::answered && outcome.reply;
    // Status 0 stands for no answer: neither delivered nor rejected, so the batch stays queued for
    // a retry.
    const int status = answered ? outcome.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const bool delivered = answered && outcome.reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // A request the endpoint refuses as malformed will never succeed: drop it.
    const bool rejected = status >= 400 && status < 500 && status != 408 && status != 429;
    bool more = false;
    int delay = 0;
    {
        std::lock_guard lock(mutex_);
        sending_ = false;
        // With 1 to 50 sent and 1 to 10 dropped meanwhile, the front is 11: 11 to 50 go, 51 stays.
        if (delivered || rejected) {
            // The batch is a run at the front of the queue, but an overflow while it was in
            // flight may have dropped some or all of it already: remove only what is left.
            while (!queue_.empty() && queue_.front().sequence <= lastSent) queue_.pop_front();
            backoffMs_ = 0;
        } else {
            // Failures in a row wait 5000, 10000, 20000, 40000, 80000, 160000, then 300000 ms, as
            // 320000 passes the cap.
            backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(backoffMs_ * 2, kMaximumBackoffMs);
        }
        // Of 120 queued events, 70 remain after a delivered batch and the next goes out with delay
        // 0; after a failure the same events wait out the backoff.
        more = !queue_.empty();
        delay = backoffMs_;
    }
    if (more) scheduleSend(delay);
}

}  // namespace Platform

#include "moc_AnalyticsService.cpp"

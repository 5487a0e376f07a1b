/*
 * Keeps one onboarding attribution in the persistent store and reports onboarding events. begin
 * creates or updates it from the remote configuration, select records an intent in it, and design
 * and flow read it with a fallback for when nothing usable is stored. Events leave through send,
 * which picks the installed sender or ZarnAnalytics.
 */
#include "OnboardingAnalytics.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include <QUuid>

#include <mutex>

namespace ZarnKit {

namespace {
constexpr auto kEntry = ZarnUserSettingsEntry::onboardingAttribution;

std::mutex senderMutex;
// A local static is built on first use, so a sender can be set even during static initialisation.
// Access it with senderMutex held.
OnboardingAnalytics::EventSender& senderSlot()
{
    static OnboardingAnalytics::EventSender sender;
    return sender;
}

OnboardingAttribution newAttribution()
{
    return OnboardingAttribution(QString::fromLatin1(OnboardingAttribution::currentVersion),
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                 Platform::Timestamp::now(), std::nullopt, std::nullopt);
}
}  // namespace

std::optional<OnboardingAttribution> OnboardingAnalytics::attribution()
{
    const QVariant stored = Velmora::PersistStore::get(kEntry);
    // QVariant would convert a string to bytes without complaint, so the type is checked first.
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    try {
        return fromJSONData<OnboardingAttribution>(stored.toByteArray());
    } catch (const Platform::Error&) {
        // Unreadable data counts as none, so the next begin starts a new attribution and sends
        // "onboarding_started" again.
        return std::nullopt;
    }
}

OnboardingDesign OnboardingAnalytics::design()
{
    const auto stored = attribution();
    return stored ? stored->design() : OnboardingDesign::glass;
}

OnboardingFlowConfig OnboardingAnalytics::flow()
{
    const auto stored = attribution();
    return stored && stored->flow ? *stored->flow : OnboardingFlowConfig::builtIn();
}

QCoro::Task<> OnboardingAnalytics::begin(std::function<QCoro::Task<RemoteConfig>()> config)
{
    // When this throws, nothing has been saved or sent yet.
    const RemoteConfig remote = co_await config();

    // Read only after the await: another begin may have saved meanwhile.
    const std::optional<OnboardingAttribution> previous = attribution();
    OnboardingAttribution working = previous ? *previous : newAttribution();
    const OnboardingAssignmentConfig assignment = OnboardingAssignmentConfig::make(remote);

    if (working.assignmentConfig != assignment) {
        if (!working.assignmentConfig) working.version = QString::fromLatin1(OnboardingAttribution::currentVersion);
        working.flow = assignment.flow;
        const bool sameWeights = working.assignmentConfig && working.assignmentConfig->designWeights == assignment.designWeights;
        // The design is assigned anew just when the weights differ: a configuration that changes
        // the flow alone replaces the flow and keeps the design.
        if (!sameWeights) working.designID = toRaw(OnboardingDesigns::assign(assignment.designWeights));
        working.assignmentConfig = assignment;
    }
    save(working);

    if (!previous) send(QStringLiteral("onboarding_started"), {});
}

void OnboardingAnalytics::select(OnboardingIntent intent)
{
    std::optional<OnboardingAttribution> stored = attribution();
    // Without a stored attribution the intent is neither saved nor reported, so begin has to come
    // first.
    if (!stored) return;
    stored->select(intent);
    save(*stored);
    send(QStringLiteral("onboarding_intent_selected"), {{QStringLiteral("onboarding_intent"), toRaw(intent)}});
}

void OnboardingAnalytics::track(const QString& name, std::optional<OnboardingIntent> intent,
                                std::optional<qint64> wallpaperID, QMap<QString, QString> properties)
{
    // Inserting replaces an equal key, so the arguments win over the caller's `properties`, which
    // is a copy.
    if (intent) properties.insert(QStringLiteral("onboarding_intent"), toRaw(*intent));
    if (wallpaperID) properties.insert(QStringLiteral("wallpaper_id"), QString::number(*wallpaperID));
    send(name, properties);
}

void OnboardingAnalytics::setEventSender(EventSender sender)
{
    std::lock_guard lock(senderMutex);
    senderSlot() = std::move(sender);
}

void OnboardingAnalytics::save(const OnboardingAttribution& attribution)
{
    QByteArray data;
    try {
        data = toJSONData(attribution);
    } catch (const Platform::Error&) {
        return;  // an attribution that cannot be encoded is not kept
    }
    // Stored as a QByteArray, the one type attribution() accepts.
    Velmora::PersistStore::set(kEntry, data);
}

void OnboardingAnalytics::send(const QString& name, const QMap<QString, QString>& properties)
{
    EventSender sender;
    {
        std::lock_guard lock(senderMutex);
        // Copied under the lock and called after it: a sender that calls setEventSender would
        // otherwise deadlock on the non-recursive mutex.
        sender = senderSlot();
    }
    // An empty sender means the default path, so setting an empty one restores ZarnAnalytics.
    if (sender) sender(name, properties);
    else ZarnAnalytics::trackEvent(name, properties);
}

}  // namespace ZarnKit

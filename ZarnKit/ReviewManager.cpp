/*
 * Decides when the review prompt shows and remembers the outcome in the persistent settings. After
 * setup(), each activation notification raises a stored count, and reaching the limit calls
 * showReviewPrompt(), which checks the stored review and dismissal times before sending true on
 * reviewSubject. review() and hideReviewPrompt() write those two times and so control later
 * prompts. The clock and the link opener come in through the constructor, so both can be
 * substituted.
 */
#include "ReviewManager.h"

#include "Logging.h"
#include "SettingsEntries.h"

#include "Velmora/Logging/Logging.h"
#include "Velmora/PersistStore.h"

#include "Platform/ApplicationNotifications.h"
#include "Platform/BuildSettings.h"
#include "Platform/NotificationCenter.h"

#include <QDateTime>

#include <algorithm>

namespace ZarnKit {

namespace {

using Velmora::PersistStore;

const QString kReviewLogFile = QStringLiteral("ReviewManager");

std::optional<Platform::Timestamp> storedDate(ZarnUserSettingsEntry entry)
{
    // A value of another type or an invalid date counts as nothing stored, so it blocks no prompt.
    const QVariant value = PersistStore::get(entry);
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid()) return std::nullopt;
    return Platform::Timestamp::fromDateTime(value.toDateTime());
}

void storeDate(ZarnUserSettingsEntry entry, Platform::Timestamp date)
{
    PersistStore::set(entry, date.toDateTime());
}

long long storedCount()
{
    const QVariant value = PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount);
    // handleBecomeActive writes a long long; an int is accepted as well, and anything else starts
    // the count at zero.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    default:
        return 0;
    }
}

}  // namespace

ReviewManager& ReviewManager::shared()
{
    // Created on the first call and not deleted, so its destructor does not run at exit.
    static ReviewManager* manager =
        new ReviewManager(&Platform::Timestamp::now, Platform::LinkOpener::system(), Platform::BuildSettings::storePageUrl());
    return *manager;
}

ReviewManager::ReviewManager(Clock clock, std::shared_ptr<Platform::LinkOpener> linkOpener, QString storePage,
                             QObject* parent)
    : QObject(parent), clock_(std::move(clock)), linkOpener_(std::move(linkOpener)), storePage_(std::move(storePage))
{
}

QUrl ReviewManager::writeReviewUrl(const QString& storePage)
{
    static const QString kWriteReviewQuery = QStringLiteral("ls=1&mt=8&action=write-review");
    QUrl url(storePage, QUrl::StrictMode);
    // A page query of a=1 becomes a=1&ls=1&mt=8&action=write-review.
    if (storePage.isEmpty() || !url.isValid()) return {};
    // A page that carries a query of its own keeps it; the write-review part comes last.
    url.setQuery(url.hasQuery() ? url.query(QUrl::FullyEncoded) + QLatin1Char('&') + kWriteReviewQuery : kWriteReviewQuery,
                 QUrl::StrictMode);
    return url;
}

void ReviewManager::setup()
{
    Velmora::logTrace(kReviewLogFile, QStringLiteral("setup()"), 36);
    Platform::NotificationCenter::defaultCenter().addObserver(
        Platform::ApplicationNotifications::didBecomeActive(), this,
        [this](const Platform::Notification&) { handleBecomeActive(); });
}

void ReviewManager::review()
{
    Velmora::logTrace(kReviewLogFile, QStringLiteral("review()"), 49);
    const QUrl url = writeReviewUrl(storePage_);
    if (!url.isValid()) return;
    // A link the opener refuses was never asked for, so it counts as no review.
    if (!linkOpener_->open(url)) return;
    storeDate(ZarnUserSettingsEntry::userReviewedTime, clock_());
}

void ReviewManager::showReviewPrompt()
{
    Velmora::logTrace(kReviewLogFile, QStringLiteral("showReviewPrompt()"), 62);
    const QString function = QStringLiteral("showReviewPrompt()");
    // A stored review time stops the prompt whatever its age, so this comes before the quiet
    // period.
    if (storedDate(ZarnUserSettingsEntry::userReviewedTime)) {
        clogAt(LogLevel::info, QStringLiteral("User already reviewed. Skip."), kReviewLogFile, function, 64);
        return;
    }
    if (const auto lastPrompt = storedDate(ZarnUserSettingsEntry::lastReviewPrompTime)) {
        const Platform::Timestamp quietUntil = lastPrompt->addingSeconds(kQuietPeriodSeconds);
        // Exactly 7776000 seconds after a dismissal is still quiet; the prompt may show from just
        // after that.
        if (clock_() <= quietUntil) {
            clogAt(LogLevel::info, QStringLiteral("Last review time is less than 90 days. Skip this time"), kReviewLogFile,
                   function, 69);
            return;
        }
    }
    clogAt(LogLevel::info, QStringLiteral("Set needs show review promp"), kReviewLogFile, function, 73);
    // No time is stored here; the quiet period starts when hideReviewPrompt runs.
    reviewSubject.send(true);
}

void ReviewManager::forceShowReviewPrompt()
{
    // Skips both time checks and leaves the activation count alone.
    reviewSubject.send(true);
}

void ReviewManager::hideReviewPrompt()
{
    Velmora::logTrace(kReviewLogFile, QStringLiteral("hideReviewPrompt()"), 82);
    reviewSubject.send(false);
    storeDate(ZarnUserSettingsEntry::lastReviewPrompTime, clock_());
}

void ReviewManager::handleBecomeActive()
{
    Velmora::logTrace(kReviewLogFile, QStringLiteral("handleBecomeActive()"), 99);
    // Capped first so that a huge stored count cannot overflow.
    long long count = std::min(storedCount(), kActivationsPerPrompt) + 1;
    // A stored 28 becomes 29 and is saved; a stored 29 becomes 30 and leads to showReviewPrompt.
    if (count >= kActivationsPerPrompt) {
        showReviewPrompt();
        // Starts over even when showReviewPrompt declined, so the next try from activations is 30
        // away.
        count = 0;
    }
    PersistStore::set(ZarnUserSettingsEntry::reviewAppActiveCount, QVariant(count));
}

void ReviewManager::handleSavedWallpaper()
{
    Velmora::logTrace(kReviewLogFile, QStringLiteral("handleSavedWallpaper()"), 110);
    // Leaves the count alone, so a save can prompt before the 30th activation.
    showReviewPrompt();
}

}  // namespace ZarnKit

#include "moc_ReviewManager.cpp"

#include "ReviewManager.h"

#include "Logging.h"
#include "SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "Platform/ApplicationNotifications.h"
#include "Platform/BuildSettings.h"
#include "Platform/NotificationCenter.h"

#include <QDateTime>

#include <algorithm>

namespace ZarnKit {

namespace {

using Velmora::PersistStore;

const QString kFile = QStringLiteral("ReviewManager");

std::optional<Platform::Timestamp> storedDate(ZarnUserSettingsEntry entry)
{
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
    static ReviewManager* manager =
        new ReviewManager(&Platform::Timestamp::now, Platform::LinkOpener::system(), Platform::BuildSettings::writeReviewUrl());
    return *manager;
}

ReviewManager::ReviewManager(Clock clock, std::shared_ptr<Platform::LinkOpener> linkOpener, QString writeReviewAddress,
                             QObject* parent)
    : QObject(parent),
      clock_(std::move(clock)),
      linkOpener_(std::move(linkOpener)),
      writeReviewAddress_(std::move(writeReviewAddress))
{
}

void ReviewManager::setup()
{
    clogTrace(kFile, QStringLiteral("setup()"), 36);
    Platform::NotificationCenter::defaultCenter().addObserver(
        Platform::ApplicationNotifications::didBecomeActive(), this,
        [this](const Platform::Notification&) { handleBecomeActive(); });
}

void ReviewManager::review()
{
    clogTrace(kFile, QStringLiteral("review()"), 49);
    const QUrl url(writeReviewAddress_, QUrl::StrictMode);
    if (writeReviewAddress_.isEmpty() || !url.isValid()) return;
    // A link the opener refuses was never asked for, so it counts as no review.
    if (!linkOpener_->open(url)) return;
    storeDate(ZarnUserSettingsEntry::userReviewedTime, clock_());
}

void ReviewManager::showReviewPrompt()
{
    clogTrace(kFile, QStringLiteral("showReviewPrompt()"), 62);
    const QString function = QStringLiteral("showReviewPrompt()");
    if (storedDate(ZarnUserSettingsEntry::userReviewedTime)) {
        clogAt(LogLevel::info, QStringLiteral("User already reviewed. Skip."), kFile, function, 64);
        return;
    }
    if (const auto lastPrompt = storedDate(ZarnUserSettingsEntry::lastReviewPrompTime)) {
        const Platform::Timestamp quietUntil = lastPrompt->addingSeconds(kQuietPeriodSeconds);
        if (clock_() <= quietUntil) {
            clogAt(LogLevel::info, QStringLiteral("Last review time is less than 90 days. Skip this time"), kFile,
                   function, 69);
            return;
        }
    }
    clogAt(LogLevel::info, QStringLiteral("Set needs show review promp"), kFile, function, 73);
    reviewSubject.set(true);
}

void ReviewManager::forceShowReviewPrompt()
{
    reviewSubject.set(true);
}

void ReviewManager::hideReviewPrompt()
{
    clogTrace(kFile, QStringLiteral("hideReviewPrompt()"), 82);
    reviewSubject.set(false);
    storeDate(ZarnUserSettingsEntry::lastReviewPrompTime, clock_());
}

void ReviewManager::handleBecomeActive()
{
    clogTrace(kFile, QStringLiteral("handleBecomeActive()"), 99);
    // Capped first so that a huge stored count cannot overflow.
    long long count = std::min(storedCount(), kActivationsPerPrompt) + 1;
    if (count >= kActivationsPerPrompt) {
        showReviewPrompt();
        count = 0;
    }
    PersistStore::set(ZarnUserSettingsEntry::reviewAppActiveCount, QVariant(count));
}

void ReviewManager::handleSavedWallpaper()
{
    clogTrace(kFile, QStringLiteral("handleSavedWallpaper()"), 110);
    showReviewPrompt();
}

}  // namespace ZarnKit

#pragma once

#include "Platform/CurrentValue.h"
#include "Platform/LinkOpener.h"
#include "Platform/Timestamp.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ZarnKit {

// Decides when to ask the user for a review: on every 30th activation, unless
// the user already went to the review page or dismissed the prompt within the
// last 90 days. Main thread only.
class ReviewManager : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<Platform::Timestamp()>;

    static constexpr long long kActivationsPerPrompt = 30;
    static constexpr double kQuietPeriodSeconds = 7776000;  // 90 days

    static ReviewManager& shared();

    // `storePage` is the application's page in the store; empty or not a
    // URL: review() does nothing.
    ReviewManager(Clock clock, std::shared_ptr<Platform::LinkOpener> linkOpener, QString storePage,
                  QObject* parent = nullptr);

    // The store page with the write-review query; invalid when the page is
    // empty or not a URL.
    static QUrl writeReviewUrl(const QString& storePage);

    // True: the prompt should show. Every send is passed on, also a repeated one.
    Platform::CurrentValueSubject<bool> reviewSubject{false};

    void setup();
    void review();
    void showReviewPrompt();
    void forceShowReviewPrompt();
    void hideReviewPrompt();

public slots:
    void handleBecomeActive();
    void handleSavedWallpaper();

private:
    Clock clock_;
    std::shared_ptr<Platform::LinkOpener> linkOpener_;
    QString storePage_;
};

}  // namespace ZarnKit

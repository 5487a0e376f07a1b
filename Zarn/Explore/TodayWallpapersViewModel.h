#pragma once

#include "ZarnKit/LegacyAPI/LegacyRecords.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace Zarn {

// One wallpaper of a daily issue as the page lists it.
struct TodayWallpaperItem {
    qint64 id = 0;
    QString imageURL;      // the large thumbnail
    qint64 issueNumber = 0;  // the section carries the number
    QString dayOfWeek;
    std::optional<QString> author;
    ZarnKit::Legacy::Wallpaper wallpaper;

    static TodayWallpaperItem from(const ZarnKit::Legacy::Wallpaper& wallpaper);
    friend bool operator==(const TodayWallpaperItem&, const TodayWallpaperItem&) = default;
};

// One daily issue: "issue_" and its number, and its wallpapers in order.
struct IssueSection {
    QString id;
    qint64 issueNumber = 0;
    QList<TodayWallpaperItem> wallpapers;

    static IssueSection from(const ZarnKit::Legacy::Issue& issue);
    friend bool operator==(const IssueSection&, const IssueSection&) = default;
};

// A cell of the placeholder grid; the grid shows the ids 1 to 9.
struct SkeletonWallpaperItem {
    int id = 0;

    static QList<SkeletonWallpaperItem> placeholders();
    friend bool operator==(const SkeletonWallpaperItem&, const SkeletonWallpaperItem&) = default;
};

// The daily wallpapers page's state over the legacy home feed: the cached feed
// first, then the server's first page, then older issues page by page, each
// asked for before the oldest issue loaded. Operations never throw. Main thread.
//
// A further page belongs to the list it was asked for: when a first-page load
// starts, or any load replaces the list, while it runs, its answer is dropped,
// so an older envelope is never merged over a newer first page.
class TodayWallpapersViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
public:
    using HomePage = ZarnKit::Legacy::SingleResult<ZarnKit::Legacy::HomeResult>;

    explicit TodayWallpapersViewModel(QObject* parent = nullptr);

    const QList<IssueSection>& issueSections() const { return issueSections_; }
    bool isLoading() const { return isLoading_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    // A first page has loaded at least once; never reset.
    bool hasLoaded() const { return hasLoaded_; }
    // The failure of the last page load; cleared when a first page starts.
    std::exception_ptr error() const { return error_; }
    bool hasError() const { return static_cast<bool>(error_); }
    // Everything loaded so far in one envelope: the paging cursor.
    const std::optional<HomePage>& currentResult() const { return currentResult_; }

    // The cached feed, when there is one.
    QCoro::Task<> loadFromCache();
    // The newest page, which also becomes the cached feed. Not serialised:
    // each answer is applied as it arrives.
    QCoro::Task<> loadTodayWallpapers();
    // The page before the oldest issue loaded, appended; ignored while one runs.
    QCoro::Task<> loadMoreWallpapers();
    void updateIssueSections(const QList<ZarnKit::Legacy::Issue>& issues);

signals:
    void issueSectionsChanged();
    void isLoadingChanged(bool isLoading);
    void isLoadingMoreChanged(bool isLoadingMore);
    void hasLoadedChanged(bool hasLoaded);
    void errorChanged();

private:
    void replaceResult(HomePage result);
    void setLoading(bool loading);
    void setLoadingMore(bool loading);
    void setHasLoaded(bool loaded);
    void setError(std::exception_ptr error);

    QList<IssueSection> issueSections_;
    bool isLoading_ = false;
    bool isLoadingMore_ = false;
    bool hasLoaded_ = false;
    std::exception_ptr error_;
    std::optional<HomePage> currentResult_;
    // Moves on when a first-page load starts and whenever the list is replaced.
    quint64 listGeneration_ = 0;
};

}  // namespace Zarn

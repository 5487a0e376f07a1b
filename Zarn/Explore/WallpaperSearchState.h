#pragma once

#include "Zarn/Common/ErrorView.h"

#include "ZarnKit/API/ZarnWallpaperSearch.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Zarn {

// The state of a wallpaper search: the text, the results, the progress and
// the error placeholder's state. Its operations belong to the page that
// searches. Main thread.
class WallpaperSearchState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasSearched READ hasSearched WRITE setHasSearched NOTIFY hasSearchedChanged)

public:
    explicit WallpaperSearchState(QObject* parent = nullptr) : QObject(parent) {}

    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    const QList<ZarnKit::ZarnWallpaperSearchItem>& items() const { return items_; }
    void setItems(QList<ZarnKit::ZarnWallpaperSearchItem> items);
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool isLoading);
    std::optional<ErrorViewState> error() const { return error_; }
    void setError(std::optional<ErrorViewState> error);
    bool hasSearched() const { return hasSearched_; }
    void setHasSearched(bool hasSearched);

    // The running search, held so that it lives while the state does; a
    // search reports through the state, never through its result.
    bool hasSearchTask() const { return searchTask_.has_value(); }
    void setSearchTask(std::optional<QCoro::Task<>> task) { searchTask_ = std::move(task); }

signals:
    void queryChanged();
    void itemsChanged();
    void isLoadingChanged();
    void errorChanged();
    void hasSearchedChanged();

private:
    QString query_;
    QList<ZarnKit::ZarnWallpaperSearchItem> items_;
    bool isLoading_ = false;
    std::optional<ErrorViewState> error_;
    bool hasSearched_ = false;
    std::optional<QCoro::Task<>> searchTask_;
};

}  // namespace Zarn

#pragma once

#include "Zarn/Common/ErrorView.h"

#include "ZarnKit/API/ZarnCollection.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace Zarn {

// One collection detail page's data, loaded from the newer API when asked;
// nothing is cached. Main thread.
class CollectionDetailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    using From = ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom;

    CollectionDetailState(QString id, From from, QObject* parent = nullptr);

    const QString& id() const { return id_; }
    From from() const { return from_; }
    bool isLoading() const { return isLoading_; }
    // The collection of the last load that succeeded; nothing clears it.
    const std::optional<ZarnKit::ZarnCollection>& collection() const { return collection_; }
    std::optional<ErrorViewState> error() const { return error_; }

    // Loads the collection; a failure ends in `error` and an error line.
    // Loads may overlap: the first to end clears `isLoading`, the last to
    // succeed leaves its collection.
    QCoro::Task<> refresh();

signals:
    void isLoadingChanged(bool isLoading);
    void collectionChanged();
    void errorChanged();

private:
    void setIsLoading(bool isLoading);
    void setCollection(ZarnKit::ZarnCollection collection);
    void setError(std::optional<ErrorViewState> error);

    const QString id_;
    const From from_;
    bool isLoading_ = false;
    std::optional<ZarnKit::ZarnCollection> collection_;
    std::optional<ErrorViewState> error_;
};

}  // namespace Zarn

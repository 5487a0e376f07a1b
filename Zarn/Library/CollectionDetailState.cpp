/*
 * Runs the request for one collection and publishes its progress as three separately signalled
 * values: the loading flag, the collection and the error. refresh() drives them through setters
 * that emit on a real change only, so one load sends at most four signals. Listeners run between
 * those steps, which makes the order of the setter calls part of the behaviour.
 */
#include "CollectionDetailState.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Logging.h"

#include "Platform/Error.h"

#include <QPointer>

namespace Zarn {

namespace {
// The page's log lines name the page.
const QString kCollectionDetailLogFile = QStringLiteral("CollectionDetailView");
const QString kCollectionDetailLogFunction = QStringLiteral("refresh()");
}  // namespace

CollectionDetailState::CollectionDetailState(QString id, From from, QObject* parent)
    : QObject(parent), id_(std::move(id)), from_(from)
{
}

QCoro::Task<> CollectionDetailState::refresh()
{
    ZarnKit::clogAt(ZarnKit::LogLevel::info, QStringLiteral("Refreshing colleciton detail..."), kCollectionDetailLogFile, kCollectionDetailLogFunction,
                    __LINE__);
    // The state may be destroyed while the request is awaited, and the coroutine still resumes;
    // after the await, members are reached only through this pointer.
    QPointer<CollectionDetailState> self(this);
    // The flag rises before the old error is cleared, so a retry without a collection goes from
    // the error straight to the skeleton, with no blank step.
    setIsLoading(true);
    setError(std::nullopt);
    std::optional<ZarnKit::ZarnCollection> loaded;
    QString failure;
    try {
        QCoro::Task<ZarnKit::ZarnCollection> request = ZarnKit::ZarnNextAPI::fetchCollectionDetail(id_, std::nullopt);
        loaded = co_await std::move(request);
    } catch (...) {
        failure = Platform::describeCurrentException(std::current_exception());
    }
    // The outcome is stored before the flag drops; the other way round, a first load would briefly
    // have neither collection, error nor loading to show.
    if (loaded) {
        if (self) self->setCollection(std::move(*loaded));
        ZarnKit::clogAt(ZarnKit::LogLevel::info, QStringLiteral("Finished refreshing colleciton detail"), kCollectionDetailLogFile,
                        kCollectionDetailLogFunction, __LINE__);
    } else {
        ZarnKit::clogAt(ZarnKit::LogLevel::error, QStringLiteral("Failed to fetch collection detail: ") + failure, kCollectionDetailLogFile,
                        kCollectionDetailLogFunction, __LINE__);
        if (self) self->setError(ErrorViewState::defaultAPIError);
    }
    if (self) self->setIsLoading(false);
}

void CollectionDetailState::setIsLoading(bool isLoading)
{
    if (isLoading_ == isLoading) return;
    isLoading_ = isLoading;
    emit isLoadingChanged(isLoading);
}

void CollectionDetailState::setCollection(ZarnKit::ZarnCollection collection)
{
    if (collection_ == collection) return;
    collection_ = std::move(collection);
    emit collectionChanged();
}

void CollectionDetailState::setError(std::optional<ErrorViewState> error)
{
    if (error_ == error) return;
    error_ = error;
    emit errorChanged();
}

}  // namespace Zarn

#include "moc_CollectionDetailState.cpp"

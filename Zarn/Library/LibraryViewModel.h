#pragma once

#include "LibrarySection.h"

#include "Zarn/Common/ModelLifetime.h"

#include "ZarnKit/API/ZarnTag.h"
#include "ZarnKit/DefaultCache.h"


#include <QCoroTask>
#include <QList>
#include <QObject>

#include <exception>

namespace Zarn {

// The state of a tag library: the first page of the catalogue's tags (50,
// with 10 previews each) as sections, shown from the cache at once and
// replaced by the server's answer, which is stored whole under
// "LIBRARY_TAGS_CACHE". Further pages are never asked for. Main thread; the
// operations never throw. Loads are not serialised: the answer processed
// last stays. Destroying the model cancels its requests.
class LibraryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded WRITE setHasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(bool isSearchPresented READ isSearchPresented WRITE setIsSearchPresented NOTIFY isSearchPresentedChanged)

public:
    static const QString kCacheKey;
    static constexpr qint64 kTagCount = 50;
    static constexpr qint64 kPreviewCount = 10;

    explicit LibraryViewModel(QObject* parent = nullptr);

    const QList<LibrarySection>& sections() const { return sections_; }
    bool isLoading() const { return isLoading_; }
    // Flags for the page; no operation reads or writes them.
    bool hasLoaded() const { return hasLoaded_; }
    void setHasLoaded(bool hasLoaded);
    bool isSearchPresented() const { return isSearchPresented_; }
    void setIsSearchPresented(bool isSearchPresented);
    // The error of the last failed server load; null once a load starts.
    std::exception_ptr error() const { return error_; }

    // Shows the cached tags when they can be read; otherwise changes nothing.
    QCoro::Task<> loadFromCache();
    // Fetches page 1, publishes its sections and writes the cache.
    QCoro::Task<> refresh();

signals:
    void sectionsChanged();
    void isLoadingChanged();
    void hasLoadedChanged();
    void errorChanged();
    void isSearchPresentedChanged();

private:
    void setSections(QList<LibrarySection> sections);
    void setIsLoading(bool isLoading);
    void setError(std::exception_ptr error);

    QList<LibrarySection> sections_;
    bool isLoading_ = false;
    bool hasLoaded_ = false;
    std::exception_ptr error_;
    bool isSearchPresented_ = false;
    ZarnKit::DefaultCache<ZarnKit::ZarnTagResponse> cache_;
    ModelLifetime lifetime_;
};

}  // namespace Zarn

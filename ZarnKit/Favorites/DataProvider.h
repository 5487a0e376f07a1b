#pragma once

#include "ModelContainer.h"

#include <QString>

#include <memory>

namespace ZarnKit {

// Owner of a favourites store. `main` is the program's store on disk, in the
// application-group container; `preview` and `watch` hold the same schema in
// memory and start empty at each launch. Each is made on first use, once, from
// any thread, and kept for the process. A damaged store on disk is replaced by
// a fresh one (ModelContainer), which resets the sync anchors; where no store
// can be made at all, the first use throws FavoriteStoreError and the next
// use tries again.
class DataProvider {
public:
    static DataProvider& main();
    static DataProvider& preview();
    static DataProvider& watch();

    // "default.store" in the application-group container.
    static QString mainStorePath();

    const std::shared_ptr<ModelContainer>& container() const { return container_; }
    const QString& name() const { return name_; }

private:
    DataProvider(bool isStoredInMemoryOnly, QString name);

    QString name_;
    std::shared_ptr<ModelContainer> container_;
};

}  // namespace ZarnKit

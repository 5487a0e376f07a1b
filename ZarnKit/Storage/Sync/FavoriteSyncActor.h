#pragma once

#include <QCoroTask>

namespace ZarnKit {

// The favourites synchroniser. The favourites store is not part of the program
// yet, so a run has nothing to synchronise and says so in one debug line; the
// store's own work replaces this body.
class FavoriteSyncActor {
public:
    static FavoriteSyncActor& shared();

    // One synchronisation of the local favourites with the server. Never throws.
    QCoro::Task<> performSync();
    // Schedules a debounced synchronisation.
    QCoro::Task<> scheduleSync();

private:
    FavoriteSyncActor() = default;
};

}  // namespace ZarnKit

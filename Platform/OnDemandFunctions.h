#pragma once

#include "Log/LogRegistry.h"
#include "OnDemandLibrary.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace Platform {

// The functions one part of the program calls from a library that is opened
// on first use (OnDemandLibrary.h), resolved together on the first get().
// `Table` holds the function pointers and has `bool resolveFrom(OnDemandLibrary&)`.
// Safe from any thread.
template <typename Table>
class OnDemandFunctions {
public:
    explicit OnDemandFunctions(const char* soname) : library_(soname) {}

    // The functions; nullptr when the library cannot be opened or lacks one
    // of them, which the first get() that finds none logs.
    const Table* get()
    {
        const Table* found = getSilently();
        if (!found && !reported_.exchange(true))
            logPlatformError(QStringLiteral("OnDemandFunctions"), QStringLiteral("get"), library_.errorString());
        return found;
    }

    // The same without a log line: for a call made before the log is set up,
    // which would lose it.
    const Table* getSilently()
    {
        std::call_once(resolved_, [this] {
            Table table;
            if (table.resolveFrom(library_)) table_ = table;
        });
        return table_ ? &*table_ : nullptr;
    }

    // Why get() found no functions, naming the library.
    QString errorString() const { return library_.errorString(); }

private:
    OnDemandLibrary library_;
    std::once_flag resolved_;
    std::optional<Table> table_;
    std::atomic<bool> reported_ = false;
};

}  // namespace Platform

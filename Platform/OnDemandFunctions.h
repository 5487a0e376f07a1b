#pragma once

#include "Log/LogRegistry.h"
#include "OnDemandLibrary.h"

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
    // of them, which is logged the first time.
    const Table* get()
    {
        std::call_once(resolved_, [this] {
            Table table;
            if (table.resolveFrom(library_))
                table_ = table;
            else
                logPlatformError(QStringLiteral("OnDemandFunctions"), QStringLiteral("get"), library_.errorString());
        });
        return table_ ? &*table_ : nullptr;
    }

    // Why get() found no functions, naming the library.
    QString errorString() const { return library_.errorString(); }

private:
    OnDemandLibrary library_;
    std::once_flag resolved_;
    std::optional<Table> table_;
};

}  // namespace Platform

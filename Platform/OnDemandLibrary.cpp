/*
 * Opens a shared library once with dlopen, looks up functions in it by name and keeps the latest
 * failure as text.
 */
#include "OnDemandLibrary.h"

#include <dlfcn.h>

namespace Platform {

namespace {

QString lastLoaderError()
{
    const char* message = ::dlerror();
    return message ? QString::fromLocal8Bit(message) : QStringLiteral("unknown error");
}

}  // namespace

OnDemandLibrary::OnDemandLibrary(const char* soname) : soname_(soname) {}

bool OnDemandLibrary::load()
{
    // A failed open also uses up the flag, so later calls return false without another try.
    std::call_once(opened_, [this] {
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const std::lock_guard lock(errorMutex_);
            error_ = QStringLiteral("Cannot load %1: %2").arg(QString::fromLatin1(soname_), lastLoaderError());
        }
    });
    return handle_ != nullptr;
}

void* OnDemandLibrary::symbol(const char* name)
{
    ::dlerror();
    // Needs the non-null handle_ that resolve() ensures by calling load() first.
    void* address = ::dlsym(handle_, name);
    if (!address) {
        const std::lock_guard lock(errorMutex_);
        // resolve() looks up every name before checking, so with two missing the later one is
        // reported.
        error_ = QStringLiteral("%1 has no %2: %3")
                     .arg(QString::fromLatin1(soname_), QString::fromLatin1(name), lastLoaderError());
    }
    return address;
}

QString OnDemandLibrary::errorString() const
{
    const std::lock_guard lock(errorMutex_);
    return error_;
}

}  // namespace Platform

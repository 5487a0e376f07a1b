#pragma once

#include <QString>

#include <mutex>
#include <utility>

namespace Platform {

// A shared library opened when a path first needs it, rather than by the
// loader at every start: each library the program links costs start-up time
// and memory even when nothing calls it. Safe from any thread; once opened,
// the library stays loaded.
//
//   static OnDemandLibrary markdown(Soname::cmarkGfm);  // Platform/OnDemandLibraryNames.h
//   decltype(&cmark_parser_new) parserNew = nullptr;
//   if (!markdown.resolve(std::pair{&parserNew, "cmark_parser_new"})) report(markdown.errorString());
class OnDemandLibrary {
public:
    // `soname`: the name the library is known by to the dynamic loader.
    explicit OnDemandLibrary(const char* soname);
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // Opens the library on the first call; false when it cannot be opened.
    bool load();

    // Sets each pointer to the function of that name; false, with every
    // pointer left as it was, when the library or one of them is missing.
    template <typename... Function>
    bool resolve(std::pair<Function**, const char*>... functions)
    {
        if (!load()) return false;
        void* found[sizeof...(Function)] = {symbol(functions.second)...};
        for (void* address : found)
            if (!address) return false;
        std::size_t index = 0;
        ((*functions.first = reinterpret_cast<Function*>(found[index++])), ...);
        return true;
    }

    // Why load() or resolve() failed, naming the library.
    QString errorString() const;

private:
    void* symbol(const char* name);

    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
    mutable std::mutex errorMutex_;
    QString error_;
};

}  // namespace Platform

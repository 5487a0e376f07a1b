// A disk that fails every rename once a folder exchange has succeeded, for a
// switch whose way back fails: a fault that cannot be made here otherwise.
// Preloaded (LD_PRELOAD) into the update probe by the installation tests.
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool exchanged = false;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    if (exchanged) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (exchanged) {
        errno = EIO;
        return -1;
    }
    const int status = real(fromFolder, from, toFolder, to, flags);
    if (status == 0 && (flags & RENAME_EXCHANGE)) exchanged = true;
    return status;
}

#pragma once

#include <clocale>
#include <string>

namespace ZarnTest {

// The locale every test that needs one other than C switches to;
// scripts/install-deps.sh generates it.
inline constexpr const char* kGermanLocale = "de_DE.UTF-8";
inline constexpr const char* kMissingLocaleMessage =
    "The locale de_DE.UTF-8 is not installed on this machine: run scripts/install-deps.sh";

// Whether the C library can switch to `name`. glibc falls back to C without a
// word when a locale is missing, so tests that need one ask first.
inline bool localeIsInstalled(const char* name)
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string saved = current ? current : "C";
    const bool installed = std::setlocale(LC_ALL, name) != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return installed;
}

}  // namespace ZarnTest

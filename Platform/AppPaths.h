#pragma once

#include <QString>

namespace Platform::AppPaths {

// XDG base folders, with the defaults of the XDG Base Directory specification.
QString dataHome();
QString configHome();
QString cacheHome();

// The application-group container: shared files of the application and its helpers.
QString groupContainer(const QString& appGroupIdentifier);
// Folder of the user-defaults suites.
QString userDefaultsFolder();
// The application's caches folder.
QString cachesFolder();

}  // namespace Platform::AppPaths

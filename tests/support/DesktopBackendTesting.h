#pragma once

#include "Platform/Await.h"
#include "Platform/DesktopBackend.h"

#include <QFile>
#include <QString>

#include <optional>

namespace ZarnTest {

// A file name that would run a command, or break quoting or a parsed answer,
// if it ever went through a shell, a script text or a tool's output.
inline const QString kAwkwardFileName = QStringLiteral("it's a \"test\" $(touch pwned) `id`; 100% #1 ?\nline two.jpg");

// Writes a small picture file `name` into `folder` and returns its path.
inline QString writePicture(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("jpeg") != 4) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs a backend call and returns the DesktopBackendError it throws (its
// text, its cause without the display's name, its reach); none when it
// succeeds.
template <typename T>
std::optional<Platform::DesktopBackendError> errorOf(QCoro::Task<T>&& task)
{
    try {
        Platform::waitFor(std::move(task));
    } catch (const Platform::DesktopBackendError& error) {
        return error;
    }
    return std::nullopt;
}

// The text of the DesktopBackendError a backend call throws; empty when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    const std::optional<Platform::DesktopBackendError> error = errorOf(std::move(task));
    return error ? error->localizedDescription() : QString();
}

}  // namespace ZarnTest

#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>

namespace Platform {

// Whether the desktop names a default program for "mailto:" links (the XDG
// MIME application lists, read by GIO's `gio mime` in a child process so the
// answer is always the lists' current one). True when that cannot be told, so
// a caller then hands the link over anyway.
QCoro::Task<bool> hasDefaultMailProgram(
    QProcessEnvironment environment = QProcessEnvironment(QProcessEnvironment::InheritFromParent));

}  // namespace Platform

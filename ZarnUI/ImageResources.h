#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

class QScreen;

namespace ZarnUI {

// Where the view kit's own images are: its bundle among the program's resources.
inline constexpr const char* kResourceBundle = ":/ZarnUI";

// The image resource `name` (a PNG, else a JPEG) of `bundle`, a resource
// folder such as kResourceBundle; the program's resource root when empty.
// A null image when there is none.
QImage imageNamed(const QString& name, const QString& bundle = QString());
// The address of `fileName` in `bundle` ("qrc:" form), whether or not it exists.
QUrl resourceURL(const QString& fileName, const QString& bundle = QString::fromLatin1(kResourceBundle));
// The image at a "qrc:" or "file:" address; an empty (null) image when it
// cannot be read or decoded.
QImage imageAt(const QUrl& url);

// The part of `screen` that windows may use (without panels and docks).
QSizeF screenSize(const QScreen& screen);

}  // namespace ZarnUI

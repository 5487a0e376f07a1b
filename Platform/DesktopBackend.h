#pragma once

#include "Platform/Error.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace Platform {

// One monitor as a desktop backend addresses it.
struct DesktopScreen {
    int index = 0;      // position in the screen list, primary first
    QString connector;  // the output's name (QScreen::name()), e.g. "DP-1"
    QRect geometry;     // in device pixels on the virtual desktop
    friend bool operator==(const DesktopScreen&, const DesktopScreen&) = default;
};

// A screen's picture: the image file and the desktop's own options for it
// (scaling, fill colour...), kept as the desktop stores them so that they can
// be passed back unchanged.
struct DesktopPicture {
    QString filePath;  // absolute local path; empty when the desktop shows none
    QVariantMap options;
    friend bool operator==(const DesktopPicture&, const DesktopPicture&) = default;
};

// A failure to read or set a desktop picture; the text is what a user is shown.
// Where the text names its display, `cause` is the same failure without that
// name ("Widgets are locked"), so that displays failing alike can be told in
// one sentence.
class DesktopBackendError : public SimpleError {
public:
    // What failed: the one display, or the desktop as a whole (its shell does
    // not run or did not answer), which every other display would meet too.
    enum class Reach { display, desktop };

    // An empty `cause` is the text itself.
    explicit DesktopBackendError(QString text, QString cause = {}, Reach reach = Reach::display)
        : SimpleError(std::move(text)), cause_(std::move(cause)), reach_(reach)
    {
    }

    QString cause() const { return cause_.isEmpty() ? describe() : cause_; }
    Reach reach() const { return reach_; }

private:
    QString cause_;
    Reach reach_;
};

// The desktop cannot make a picture of the file's contents (a backend that
// decodes pictures itself finds them damaged or too large): the same file
// will fail again wherever it is set.
class UnreadablePictureError : public DesktopBackendError {
public:
    using DesktopBackendError::DesktopBackendError;
};

// Sets desktop pictures on one kind of desktop. Every set is read back: a tool
// that exits 0 proves nothing, only the picture the desktop then reports does.
// Used on the main thread; external commands run as argument lists, never
// through a shell, with a time-out.
class DesktopBackend {
public:
    // Whether the desktop keeps a picture per monitor or one for all of them.
    enum class Scope { perScreen, allScreens };

    virtual ~DesktopBackend() = default;

    virtual QString name() const = 0;
    virtual Scope scope() const = 0;

    // The picture the desktop shows on `screen` now. Throws DesktopBackendError.
    virtual QCoro::Task<DesktopPicture> currentPicture(DesktopScreen screen) = 0;

    // Shows `filePath` (absolute) on `screen`, keeping `current.options`, then
    // reads it back. Throws DesktopBackendError when the set fails or the
    // read-back does not show the new picture, UnreadablePictureError when
    // the file's contents make no picture. With Scope::allScreens the
    // screen only says which options to keep.
    virtual QCoro::Task<> setPicture(DesktopScreen screen, QString filePath, DesktopPicture current) = 0;
};

// The backend for the running session, from XDG_CURRENT_DESKTOP (and
// XDG_SESSION_TYPE, DISPLAY, WAYLAND_DISPLAY, SWAYSOCK); null when none fits.
std::unique_ptr<DesktopBackend> makeDesktopBackend(const QProcessEnvironment& environment);

}  // namespace Platform

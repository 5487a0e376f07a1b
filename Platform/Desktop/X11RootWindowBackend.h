#pragma once

#include "Platform/DesktopBackend.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {

// Draws each monitor's picture into its rectangle of one pixmap covering the
// whole X screen (scaled to fill, cropped, centred) and makes it the root
// window's background, named by _XROOTPMAP_ID and ESETROOT_PMAP_ID the way
// the usual setroot tools do, so that terminals and docks that read it follow.
// The other monitors keep what the previous root pixmap showed (black when
// there was none). The pixmap is made on a connection of its own that closes
// with RetainPermanent, so it outlives this program; the previous one is freed
// by killing its owner only when both properties name it (the convention
// between such tools); one named by _XROOTPMAP_ID alone may belong to a
// running program and is left alone. A set is read back on the backend's
// other connection: _XROOTPMAP_ID must name the new pixmap, and sample points
// of the monitor's rectangle must hold the picture's colours.
//
// Which file each monitor shows is kept in the root window's
// _ZARN_ROOT_PICTURES property (JSON), valid while _XROOTPMAP_ID still names
// the pixmap it was written for and the monitor keeps its geometry, so that any
// process can read it.
//
// All X requests are made on the calling (main) thread; decoding and scaling
// run on a worker thread. The last picture prepared is kept for the next set
// of the same file contents at the same size.
class X11RootWindowBackend final : public DesktopBackend {
public:
    struct Options {
        QByteArray displayName;  // empty: DISPLAY
        // Runs after the new background is in place and before it is read
        // back, with the new pixmap's id; tests act as another client there.
        std::function<void(std::uint32_t pixmap)> beforeReadBack;
    };

    X11RootWindowBackend();
    explicit X11RootWindowBackend(Options options);
    ~X11RootWindowBackend() override;

    QString name() const override;
    Scope scope() const override;
    QCoro::Task<DesktopPicture> currentPicture(DesktopScreen screen) override;
    QCoro::Task<> setPicture(DesktopScreen screen, QString filePath, DesktopPicture current) override;

    struct Session;

private:
    Session& session();

    Options options_;
    std::unique_ptr<Session> session_;
};

}  // namespace Platform

#pragma once

#include "PrivateXServer.h"

#include "Platform/ScreenSource.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace ZarnTest {

// The screens a running Qt application sees on an X display, read as zarn
// reads them: a probe (QtScreensProbe.cpp) on that display answers each
// call with its screens as of now. Unlike a fresh look at the display, it
// keeps the order a running zarn has: a monitor turned off and on again comes
// back at the end of the list. Stops with the test.
class QtClientScreens final : public Platform::ScreenSource {
public:
    // `environment` names the display (DISPLAY).
    explicit QtClientScreens(const QProcessEnvironment& environment);
    ~QtClientScreens() override;
    QtClientScreens(const QtClientScreens&) = delete;
    QtClientScreens& operator=(const QtClientScreens&) = delete;

    // Empty when the probe answers, else why not.
    QString failure() const { return failure_; }

    // The probe's screens now; empty when it does not answer.
    std::vector<Platform::Screen> screens() const override;
    // Each screen as "CONNECTOR WIDTHxHEIGHT+X+Y", in that order.
    QStringList layout() const;
    // Waits until the probe's Qt has taken in the display's change and its
    // layout() is `expected`; false when it is not within a few seconds.
    bool waitForLayout(const QStringList& expected) const;

    // Waits until this client sees `before` outputs of `server` in that
    // order, makes `changes` there (PrivateXServer::change) and waits until
    // it sees `after`; empty when it did, else what went otherwise.
    QString seeThrough(PrivateXServer& server, const QStringList& before, const QStringList& changes, const QStringList& after) const;

    // How layout() writes a monitor.
    static QString describe(const QString& connector, QRect geometry);
    // The layout() that shows `outputs` of `server`, in that order, at their places now.
    static QStringList layoutOf(const PrivateXServer& server, const QStringList& outputs);

private:
    mutable QProcess probe_;
    QString failure_;
};

}  // namespace ZarnTest

#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

namespace ZarnTest {

// An Xvfb display of the test's own, apart from the test session's: its one
// monitor is Xvfb's real RandR output "screen" (no virtual monitors), so a
// desktop program started on it names the monitor as the desktop would. Stops
// with the test, even when the test aborts.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize size = QSize(640, 480));
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    // Why the server did not start.
    QString failure() const { return failure_; }
    // ":N", for DISPLAY.
    QString display() const { return display_; }
    QSize size() const { return size_; }
    // `environment` with DISPLAY naming this server.
    QProcessEnvironment environmentFor(QProcessEnvironment environment) const;

    // What the screen shows now: the root window with everything drawn over it;
    // a null image when it cannot be read.
    QImage grabScreen() const;
    // Whether the root window carries the property `name` (an atom name).
    bool rootWindowHas(const char* name) const;

private:
    QProcess server_;
    QSize size_;
    QString display_;
    QString failure_;
};

// Whether `image` shows `colour` (within a small tolerance) at its centre and
// near each corner; empty when it does, else where it does not.
QString mismatchOfSolidColour(const QImage& image, QRgb colour);

// Writes a PNG of `size` in one colour to `path`; false when it cannot.
bool writeSolidPicture(const QString& path, QSize size, QRgb colour);

}  // namespace ZarnTest

#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ZarnTest {

// An X display of the test's own, apart from the test session's, whose
// monitors are real RandR outputs, so that a desktop program started on it
// names them as the desktop would. Stops with the test, even when the test
// aborts.
//
// By default it is Xvfb, whose one output is "screen" (no virtual monitors).
// With DummyMonitors it is Xorg with Debian's dummy driver
// (xserver-xorg-video-dummy): outputs DUMMY0, DUMMY1, ... of kMonitorSize
// side by side, DUMMY0 the primary at 0,0, which turnOff(), turnOn() and
// makePrimary() change as a cable or the display settings would. That server
// runs as this process's user, root or not (the dummy driver opens no
// device); its configuration and log lie in a temporary folder of its own.
class PrivateXServer {
public:
    static constexpr QSize kMonitorSize{1920, 1080};
    struct DummyMonitors {
        int shown = 2;     // DUMMY0 up to DUMMY<shown - 1> start turned on
        int capacity = 3;  // the outputs that can be turned on, side by side
    };
    // One monitor as RandR shows it now.
    struct Monitor {
        QString output;
        QRect geometry;
        bool primary = false;
        friend bool operator==(const Monitor&, const Monitor&) = default;
    };

    explicit PrivateXServer(QSize size = QSize(640, 480));
    explicit PrivateXServer(DummyMonitors monitors);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    // Why the server did not start.
    QString failure() const { return failure_; }
    // ":N", for DISPLAY.
    QString display() const { return display_; }
    // Xvfb's screen; the widest the dummy server's root window gets.
    QSize size() const { return size_; }
    // `environment` with DISPLAY naming this server.
    QProcessEnvironment environmentFor(QProcessEnvironment environment) const;

    // What the screen shows now: the root window with everything drawn over it;
    // a null image when it cannot be read.
    QImage grabScreen() const;
    // Whether the root window carries the property `name` (an atom name).
    bool rootWindowHas(const char* name) const;

    // The monitors shown now (xrandr --listmonitors), in RandR's order.
    QList<Monitor> monitors() const;
    // These run xrandr and return empty when it did what they say, else why not.
    QString turnOn(const QString& output, QPoint position);
    QString turnOff(const QString& output);
    QString makePrimary(const QString& output);
    // The dummy monitors changed as `changes` say, in order: "off DUMMY1",
    // "on DUMMY1" (at its own place in the row), "primary DUMMY2".
    QString change(const QStringList& changes);
    // Every dummy monitor on at its place in the row, DUMMY0 the primary.
    QString showAll();

private:
    // Starts `program` with `arguments`, which make it print its display number.
    void start(const QString& program, const QStringList& arguments);
    void startOnce(const QString& program, const QStringList& arguments);
    QString xrandr(const QStringList& arguments) const;

    QProcess server_;
    QSize size_;
    int capacity_ = 1;
    QString display_;
    QString failure_;
    std::unique_ptr<QTemporaryDir> folder_;
};

// Whether `image` shows `colour` (within a small tolerance) at its centre and
// near each corner; empty when it does, else where it does not.
QString mismatchOfSolidColour(const QImage& image, QRgb colour);

// Writes a PNG of `size` in one colour to `path`; false when it cannot.
bool writeSolidPicture(const QString& path, QSize size, QRgb colour);

}  // namespace ZarnTest

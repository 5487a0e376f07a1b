/*
 * Runs an X server as a child process, learns its display from the number it prints, and then
 * works on it from outside: through short-lived xcb connections for pixels and properties, and
 * through the xrandr program for the monitor layout. Both constructors go through start(), which
 * leaves either a display in display_ or a reason in failure_; isRunning() looks at display_
 * alone, and the queries test it before they touch the server. The layout is not cached, so
 * monitors() asks the server anew on each call, while change() and showAll() build on turnOn(),
 * turnOff() and makePrimary(). The two free functions at the end check and write solid-colour
 * pictures and need no server.
 */
#include "PrivateXServer.h"

#include "BusDaemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QList>
#include <QPoint>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ZarnTest {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// xcb_connect() returns an object even when it cannot connect, so callers test it with
// xcb_connection_has_error() and not for null; a failed one must be disconnected all the same,
// which the deleter does.
Connection openDisplay(const QString& display) { return Connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), xcb_disconnect); }

// What Xorg needs for real outputs without any hardware: the dummy driver
// with room for `capacity` monitors, no input devices from udev, one mode.
QByteArray dummyConfiguration(int capacity)
{
    const QSize monitor = PrivateXServer::kMonitorSize;
    // The mode is written out for 1920x1080 while the Virtual size is computed from kMonitorSize,
    // so a new kMonitorSize needs a new Modeline and Modes entry too. Virtual sets how large the
    // root window can get: a capacity of 3 gives "5760 1080", three monitors in a row.
    return QByteArrayLiteral("Section \"ServerFlags\"\n"
                             "  Option \"AutoAddDevices\" \"false\"\n"
                             "  Option \"AutoAddGPU\" \"false\"\n"
                             "EndSection\n"
                             "Section \"Device\"\n"
                             "  Identifier \"dummy\"\n"
                             "  Driver \"dummy\"\n"
                             "  VideoRam 256000\n"
                             "EndSection\n"
                             "Section \"Monitor\"\n"
                             "  Identifier \"monitor\"\n"
                             "  HorizSync 5.0-1000.0\n"
                             "  VertRefresh 5.0-200.0\n"
                             "  Modeline \"1920x1080\" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync\n"
                             "EndSection\n"
                             "Section \"Screen\"\n"
                             "  Identifier \"screen\"\n"
                             "  Device \"dummy\"\n"
                             "  Monitor \"monitor\"\n"
                             "  DefaultDepth 24\n"
                             "  SubSection \"Display\"\n"
                             "    Depth 24\n"
                             "    Modes \"1920x1080\"\n"
                             "    Virtual ")
         + QByteArray::number(monitor.width() * capacity) + ' ' + QByteArray::number(monitor.height())
         + QByteArrayLiteral("\n  EndSubSection\nEndSection\n");
}

// Gives "1920x1080", which must equal the Modeline's name in dummyConfiguration(), because xrandr
// finds modes by name.
QString modeName() { return QStringLiteral("%1x%2").arg(PrivateXServer::kMonitorSize.width()).arg(PrivateXServer::kMonitorSize.height()); }

}  // namespace

PrivateXServer::PrivateXServer(QSize size) : size_(size)
{
    // -noreset keeps the server's state when its last client leaves. The connections made here are
    // brief, so that happens often, and a reset would drop the properties on the root window.
    start(QStringLiteral("Xvfb"), {QStringLiteral("-screen"), QStringLiteral("0"),
                                   QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
}

// With the defaults (2 shown, capacity 3) size_ is 5760x1080, DUMMY1 is turned on at 1920,0, and
// DUMMY2 only gets its mode. A failure at any step leaves display_ empty, so isRunning() is false
// and failure_ says why.
PrivateXServer::PrivateXServer(DummyMonitors monitors)
    : size_(kMonitorSize.width() * monitors.capacity, kMonitorSize.height()),
      capacity_(monitors.capacity),
      folder_(std::make_unique<QTemporaryDir>())
{
    const QString configuration = folder_->filePath(QStringLiteral("xorg.conf"));
    const QString snippets = folder_->filePath(QStringLiteral("xorg.conf.d"));
    QFile file(configuration);
    const QByteArray text = dummyConfiguration(monitors.capacity);
    if (!folder_->isValid() || !QDir().mkpath(snippets) || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        failure_ = QStringLiteral("cannot write ") + configuration;
        return;
    }
    // Flushes the buffered text to disk before the server reads it.
    file.close();
    // The server itself rather than Debian's /usr/bin/Xorg, which would run
    // xserver-xorg-legacy's console check for a user who is not root. An
    // empty folder of snippets keeps the machine's own (a GPU's) out.
    const QString installed = QStringLiteral("/usr/lib/xorg/Xorg");
    // With standard error going to a file, startOnce() has none to quote in its message, which
    // therefore names Xorg.log as well.
    server_.setStandardErrorFile(folder_->filePath(QStringLiteral("Xorg.stderr")));
    start(QFile::exists(installed) ? installed : QStringLiteral("Xorg"),
          {QStringLiteral("-config"), configuration, QStringLiteral("-configdir"), snippets, QStringLiteral("-logfile"),
           folder_->filePath(QStringLiteral("Xorg.log")), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
           QStringLiteral("tcp"), QStringLiteral("-novtswitch"), QStringLiteral("-sharevts")});
    if (!isRunning()) return;
    QString failure;
    // DUMMY0 has the mode from the configuration's Monitor section, so the loop starts at 1.
    // Outputs that are not shown yet get it too, since a later turnOn() can only choose a mode its
    // output knows. The first failure ends this loop and skips the steps after it.
    for (int i = 1; i < monitors.capacity && failure.isEmpty(); ++i)
        failure = xrandr({QStringLiteral("--addmode"), QStringLiteral("DUMMY%1").arg(i), modeName()});
    for (int i = 1; i < monitors.shown && failure.isEmpty(); ++i)
        failure = turnOn(QStringLiteral("DUMMY%1").arg(i), QPoint(kMonitorSize.width() * i, 0));
    if (failure.isEmpty()) failure = makePrimary(QStringLiteral("DUMMY0"));
    // A server without the monitors asked for counts as not started: clearing display_ is what
    // turns isRunning() false.
    if (!failure.isEmpty()) {
        stopProcess(server_);
        display_.clear();
        failure_ = failure;
    }
}

void PrivateXServer::start(const QString& program, const QStringList& arguments)
{
    // X servers starting side by side can meet on one display: one may take
    // the socket of the display the other just printed. A server whose
    // display takes no client is started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A server that gives no display at all is not tried again; only one whose display refuses
        // a client is. After the third refusal display_ is empty and failure_ holds the last
        // reason.
        startOnce(program, arguments);
        if (!isRunning()) return;
        // The temporary connection is closed again at the end of this condition.
        if (!xcb_connection_has_error(openDisplay(display_).get())) return;
        stopProcess(server_);
        // Has to come before display_ is cleared, since the message names the display.
        failure_ = QStringLiteral("%1 printed display %2, which takes no client").arg(QFileInfo(program).fileName(), display_);
        display_.clear();
    }
}

void PrivateXServer::startOnce(const QString& program, const QStringList& arguments)
{
    // Otherwise the reason for a refused attempt would still stand after a later one succeeds.
    failure_.clear();
    // Standard output must carry the display number alone, so the server's messages stay on the
    // other channel.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    endWithTest(server_);
    // -displayfd 1: the server picks a free display and prints its number
    // once it accepts clients.
    server_.start(program, QStringList{QStringLiteral("-displayfd"), QStringLiteral("1")} + arguments);
    const QString name = QFileInfo(program).fileName();
    if (!server_.waitForStarted()) {
        failure_ = QStringLiteral("%1 did not start: %2").arg(name, server_.errorString());
        return;
    }
    const QDeadlineTimer deadline(10000);
    // Waits for the end of the line, so that "1" is not taken for the display while the rest of
    // "12" is still on its way. The wait also ends when the server exits or the ten seconds are
    // over.
    while (!server_.canReadLine() && server_.state() == QProcess::Running && !deadline.hasExpired())
        server_.waitForReadyRead(int(deadline.remainingTime()));
    const QString number = QString::fromUtf8(server_.readLine()).trimmed();
    if (number.isEmpty()) {
        const QString log = folder_ ? folder_->filePath(QStringLiteral("Xorg.log")) : QString();
        failure_ = QStringLiteral("%1 gave no display: %2").arg(name, QString::fromUtf8(server_.readAllStandardError()));
        if (!log.isEmpty()) failure_ += QStringLiteral(" (see %1)").arg(log);
        return;
    }
    // A printed "12" becomes ":12". From here on isRunning() is true.
    display_ = QLatin1Char(':') + number;
}

// The server is stopped before the members are destroyed, so folder_ is not removed while the
// server still has its log there.
PrivateXServer::~PrivateXServer() { stopProcess(server_); }

QProcessEnvironment PrivateXServer::environmentFor(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), display_);
    // Toolkits that support both may prefer Wayland when this is set, and the program would then
    // open on the desktop's session instead of this display.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

QImage PrivateXServer::grabScreen() const
{
    if (!isRunning()) return {};
    const Connection connection = openDisplay(display_);
    if (xcb_connection_has_error(connection.get())) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    // The size check and the image format below hold only for 24-bit depth, so another depth gives
    // a null image.
    if (!screen || screen->root_depth != 24) return {};
    const std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(
        xcb_get_image_reply(connection.get(),
                            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            nullptr),
        std::free);
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    // The view below reads width * height * 4 bytes straight from the reply, 1228800 for 640x480,
    // so a shorter reply must not get that far.
    if (!reply || xcb_get_image_data_length(reply.get()) < width * height * 4) return {};
    // 24-bit true colour comes as 32 bits a pixel, 0x00RRGGBB in host order.
    const QImage view(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    // The view only borrows the reply's memory, which is freed on return; the copy owns its
    // pixels.
    return view.copy();
}

// A server that does not run, a failed connection and a failed request answer false, just as an
// absent property does.
bool PrivateXServer::rootWindowHas(const char* name) const
{
    if (!isRunning()) return false;
    const Connection connection = openDisplay(display_);
    if (xcb_connection_has_error(connection.get())) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    // An atom nobody has made names no property yet.
    const std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> atom(
        xcb_intern_atom_reply(connection.get(), xcb_intern_atom(connection.get(), 1, uint16_t(std::strlen(name)), name), nullptr),
        std::free);
    if (!screen || !atom || atom->atom == XCB_ATOM_NONE) return false;
    // Asks for none of the value's bytes: the reply names the property's type even so, and for an
    // absent property that type is none.
    const std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, screen->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                               nullptr),
        std::free);
    return property && property->type != XCB_ATOM_NONE;
}

// Turns the outcome of one xrandr run into text: empty for exit code 0 within ten seconds, else
// the arguments with the process error and what xrandr printed.
QString PrivateXServer::xrandr(const QStringList& arguments) const
{
    if (!isRunning()) return QStringLiteral("the X server does not run");
    QProcess xrandr;
    xrandr.setProcessEnvironment(environmentFor(QProcessEnvironment::systemEnvironment()));
    // xrandr explains its failures on standard error; merging the channels brings that into
    // readAll() below.
    xrandr.setProcessChannelMode(QProcess::MergedChannels);
    xrandr.start(QStringLiteral("xrandr"), arguments);
    if (!xrandr.waitForFinished(10000) || xrandr.exitStatus() != QProcess::NormalExit || xrandr.exitCode() != 0) {
        stopProcess(xrandr);
        return QStringLiteral("xrandr %1 failed: %2 %3")
            .arg(arguments.join(QLatin1Char(' ')), xrandr.errorString(), QString::fromLocal8Bit(xrandr.readAll()).trimmed());
    }
    return {};
}

QString PrivateXServer::turnOn(const QString& output, QPoint position)
{
    // xrandr takes the position as "XxY", so QPoint(1920, 0) is passed as "1920x0".
    return xrandr({QStringLiteral("--output"), output, QStringLiteral("--mode"), modeName(), QStringLiteral("--pos"),
                   QStringLiteral("%1x%2").arg(position.x()).arg(position.y())});
}

QString PrivateXServer::turnOff(const QString& output) { return xrandr({QStringLiteral("--output"), output, QStringLiteral("--off")}); }

QString PrivateXServer::makePrimary(const QString& output)
{
    return xrandr({QStringLiteral("--output"), output, QStringLiteral("--primary")});
}

// Each entry is split at its first space, "on DUMMY2" into "on" and "DUMMY2". The first failure
// ends the run, and the changes made before it stay in force.
QString PrivateXServer::change(const QStringList& changes)
{
    for (const QString& change : changes) {
        const QString verb = change.section(QLatin1Char(' '), 0, 0);
        const QString output = change.section(QLatin1Char(' '), 1);
        // DUMMY<n> has its place at n monitors' widths.
        const int place = output.mid(QStringLiteral("DUMMY").size()).toInt();
        // Begins as a failure, so that a verb matching none of the three below is reported; a
        // matching verb replaces it with its own result.
        QString failure = QStringLiteral("no such change: ") + change;
        if (verb == QLatin1String("off")) failure = turnOff(output);
        if (verb == QLatin1String("on")) failure = turnOn(output, QPoint(kMonitorSize.width() * place, 0));
        if (verb == QLatin1String("primary")) failure = makePrimary(output);
        if (!failure.isEmpty()) return failure;
    }
    return {};
}

QString PrivateXServer::showAll()
{
    // The outputs are turned on first and the primary is set last: with capacity_ 3 the list is on
    // DUMMY0, on DUMMY1, on DUMMY2, primary DUMMY0.
    QStringList changes;
    for (int i = 0; i < capacity_; ++i) changes << QStringLiteral("on DUMMY%1").arg(i);
    return change(changes << QStringLiteral("primary DUMMY0"));
}

QList<PrivateXServer::Monitor> PrivateXServer::monitors() const
{
    QList<Monitor> found;
    if (!isRunning()) return found;
    QProcess xrandr;
    xrandr.setProcessEnvironment(environmentFor(QProcessEnvironment::systemEnvironment()));
    xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
    // A run that timed out is stopped, and whatever it had printed is still parsed. When xrandr
    // cannot be started the list comes back empty, with no reason given.
    if (!xrandr.waitForFinished(10000)) stopProcess(xrandr);
    // " 1: +*DUMMY1 1920/508x1080/286+1920+0  DUMMY1"
    static const QRegularExpression line(QStringLiteral(R"(^\s*\d+: \+(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLocal8Bit(xrandr.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The line holds the size before the offset, while QRect takes the offset first. The
        // sample line above gives DUMMY1 at QRect(1920, 0, 1920, 1080), primary because of its
        // "*".
        found.append({match.captured(2),
                      QRect(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(3).toInt(), match.captured(4).toInt()),
                      !match.captured(1).isEmpty()});
    }
    return found;
}

QString mismatchOfSolidColour(const QImage& image, QRgb colour)
{
    if (image.isNull()) return QStringLiteral("no pixels could be read");
    // Compares one channel at a time: 0x80 accepts 0x78 to 0x88.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    // The corner points lie a tenth of the size inside the edges. For 640x480 right is 639 - 64 =
    // 575 and bottom is 479 - 48 = 431, so the points are (320, 240), (64, 48), (575, 48), (64,
    // 431) and (575, 431).
    const int right = image.width() - 1 - image.width() / 10;
    const int bottom = image.height() - 1 - image.height() / 10;
    const QList<QPoint> points{{image.width() / 2, image.height() / 2},
                               {image.width() / 10, image.height() / 10},
                               {right, image.height() / 10},
                               {image.width() / 10, bottom},
                               {right, bottom}};
    for (const QPoint& point : points) {
        const QRgb got = image.pixel(point);
        // The first point that is off decides the answer. Alpha is neither compared nor shown.
        if (!near(qRed(got), qRed(colour)) || !near(qGreen(got), qGreen(colour)) || !near(qBlue(got), qBlue(colour)))
            return QStringLiteral("(%1, %2) is #%3, not #%4")
                .arg(point.x())
                .arg(point.y())
                .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                .arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
    }
    return {};
}

bool writeSolidPicture(const QString& path, QSize size, QRgb colour)
{
    // RGB32 has no transparency, so the picture is opaque whatever alpha `colour` carries.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

}  // namespace ZarnTest

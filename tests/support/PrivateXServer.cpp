#include "PrivateXServer.h"

#include "BusDaemon.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPoint>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ZarnTest {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

Connection openDisplay(const QString& display) { return Connection(xcb_connect(display.toLocal8Bit().constData(), nullptr), xcb_disconnect); }

}  // namespace

PrivateXServer::PrivateXServer(QSize size) : size_(size)
{
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    endWithTest(server_);
    // -displayfd 1: Xvfb picks a free display and prints its number once it
    // accepts clients.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted()) {
        failure_ = QStringLiteral("Xvfb did not start: ") + server_.errorString();
        return;
    }
    const QDeadlineTimer deadline(10000);
    while (!server_.canReadLine() && server_.state() == QProcess::Running && !deadline.hasExpired())
        server_.waitForReadyRead(int(deadline.remainingTime()));
    const QString number = QString::fromUtf8(server_.readLine()).trimmed();
    if (number.isEmpty()) {
        failure_ = QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(server_.readAllStandardError());
        return;
    }
    display_ = QLatin1Char(':') + number;
}

PrivateXServer::~PrivateXServer() { stopProcess(server_); }

QProcessEnvironment PrivateXServer::environmentFor(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

QImage PrivateXServer::grabScreen() const
{
    if (!isRunning()) return {};
    const Connection connection = openDisplay(display_);
    if (xcb_connection_has_error(connection.get())) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen || screen->root_depth != 24) return {};
    const std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(
        xcb_get_image_reply(connection.get(),
                            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            nullptr),
        std::free);
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    if (!reply || xcb_get_image_data_length(reply.get()) < width * height * 4) return {};
    // 24-bit true colour comes as 32 bits a pixel, 0x00RRGGBB in host order.
    const QImage view(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    return view.copy();
}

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
    const std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, screen->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                               nullptr),
        std::free);
    return property && property->type != XCB_ATOM_NONE;
}

QString mismatchOfSolidColour(const QImage& image, QRgb colour)
{
    if (image.isNull()) return QStringLiteral("no pixels could be read");
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    const int right = image.width() - 1 - image.width() / 10;
    const int bottom = image.height() - 1 - image.height() / 10;
    const QList<QPoint> points{{image.width() / 2, image.height() / 2},
                               {image.width() / 10, image.height() / 10},
                               {right, image.height() / 10},
                               {image.width() / 10, bottom},
                               {right, bottom}};
    for (const QPoint& point : points) {
        const QRgb got = image.pixel(point);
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
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

}  // namespace ZarnTest

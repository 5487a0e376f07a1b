/*
 * These tests set pictures on the X root window through the backend and judge the result from what
 * the X server holds, read over separate xcb connections. Test pictures are banded so that sampled
 * pixels reveal scaling, cropping and placement, and the helpers that compare return an empty
 * string for a match and a description otherwise. Before a test function or data row runs, init()
 * clears the background properties and makes a new backend, while the observing connection and the
 * picture files are shared by the whole run. Most cases use the 3840x1080 session display; the
 * monitor placement cases start a private X server and keep it for later rows.
 */
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/Desktop/X11RootWindowBackend.h"
#include "Platform/PictureLimits.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/PictureBytes.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/QtClientScreens.h"
#include "tests/support/ZarnDisplayChoice.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

using Platform::DesktopBackendError;
using Platform::DesktopPicture;
using Platform::DesktopScreen;

namespace {

// Together the two rectangles cover the 3840x1080 screen that initTestCase() insists on. The
// sampling columns in mismatchWithPicture() rely on the 1920x1080 size.
const DesktopScreen kLeft{0, QStringLiteral("ZARN-LEFT"), QRect(0, 0, 1920, 1080)};
const DesktopScreen kRight{1, QStringLiteral("ZARN-RIGHT"), QRect(1920, 0, 1920, 1080)};

// The test session's tray host sits on the top edge; below this the root
// window shows its background.
constexpr int kBelowTray = 40;

// Owns a reply that xcb allocated with malloc, so it must go back through free and not delete. A
// request that failed gives a null reply, which tests as false and is not passed to free.
template <typename T>
struct Freed {
    std::unique_ptr<T, decltype(&std::free)> p;
    explicit Freed(T* raw) : p(raw, &std::free) {}
    T* operator->() const { return p.get(); }
    explicit operator bool() const { return bool(p); }
};

// A client of the test's own, reading what the X server holds: nothing here
// goes through the backend.
class XClient {
public:
    // Of DISPLAY, or of `display`.
    explicit XClient(const char* display = nullptr) : c_(xcb_connect(display, &screenNumber_))
    {
        // xcb_connect() stores the preferred screen's number from the display name, and the setup
        // data lists the screens in order, so the loop steps that many times. If the list ends too
        // early, rem is 0 and screen_ becomes null, which connected() reports.
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; it.rem && i < screenNumber_; ++i) xcb_screen_next(&it);
        screen_ = it.rem ? it.data : nullptr;
    }
    ~XClient() { xcb_disconnect(c_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return !xcb_connection_has_error(c_) && screen_; }
    xcb_connection_t* c() const { return c_; }
    const xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

    // Still answered by the server.
    bool alive() const
    {
        // The server handles a connection's requests in order, so an answer here also proves that
        // the requests sent before it were processed. The other helpers use alive() as this
        // synchronising round trip. A client that the server has killed gets a null reply.
        Freed<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return bool(reply) && !xcb_connection_has_error(c_);
    }

    xcb_atom_t atom(const char* name) const
    {
        // The 0 for only_if_exists makes the server create an unknown atom, so a name that nobody
        // has used yet still yields a valid atom.
        Freed<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::optional<std::uint32_t> pixmapProperty(const char* name) const
    {
        // Offset 0 and length 1 ask for a single 32-bit unit, and the first 0 keeps the property
        // in place after reading. An absent property comes back with type None, so it ends as
        // nullopt just like one of the wrong type or size.
        Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root(), atom(name), XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!reply || reply->type != XCB_ATOM_PIXMAP || xcb_get_property_value_length(reply.p.get()) != 4)
            return std::nullopt;
        // The id is copied out here, before the reply that holds it is freed.
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.p.get()));
    }

    void setPixmapProperty(const char* name, std::uint32_t pixmap) const
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), atom(name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        // The request may still sit in this connection's buffer. Without the round trip, a read
        // over another connection could overtake it and see the old value.
        QVERIFY(alive());
    }

    void deleteProperty(const char* name) const
    {
        // Deleting a property that does not exist is no error in X, so init() can call this
        // without checking.
        xcb_delete_property(c_, root(), atom(name));
        QVERIFY(alive());
    }

    bool drawableExists(std::uint32_t drawable) const
    {
        // Asking for the geometry of an id that names nothing makes the server return an error,
        // which arrives here as a null reply.
        Freed<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, drawable), nullptr));
        return bool(reply);
    }

    // A pixmap over the whole screen in one colour (the session's 24-bit
    // true-colour visual takes 0xRRGGBB as the pixel value).
    std::uint32_t solidPixmap(QRgb colour) const
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        // A new pixmap has undefined contents, so it is filled at once. It belongs to this
        // connection and disappears when the connection closes, unless the client has changed its
        // close-down mode.
        xcb_create_pixmap(c_, screen_->root_depth, pixmap, root(), screen_->width_in_pixels, screen_->height_in_pixels);
        fill(pixmap, QRect(0, 0, screen_->width_in_pixels, screen_->height_in_pixels), colour);
        return pixmap;
    }

    void fill(std::uint32_t drawable, QRect rect, QRgb colour) const
    {
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        // Drops the alpha byte, which a 24-bit pixel value has no place for: kMagenta 0xffff00ff
        // becomes 0x00ff00ff.
        const std::uint32_t value = colour & 0xffffff;
        xcb_create_gc(c_, gc, drawable, XCB_GC_FOREGROUND, &value);
        const xcb_rectangle_t r{std::int16_t(rect.x()), std::int16_t(rect.y()), std::uint16_t(rect.width()),
                                std::uint16_t(rect.height())};
        xcb_poly_fill_rectangle(c_, drawable, gc, 1, &r);
        xcb_free_gc(c_, gc);
        QVERIFY(alive());
    }

    // The pixels of `rect` of a window or pixmap (32 bits per pixel, least
    // significant byte first, as the session's server sends them).
    QImage grab(std::uint32_t drawable, QRect rect) const
    {
        // The plane mask of all ones asks for every bit plane. For a window, the server includes
        // visible child windows in the image, so anything standing on top of the root background
        // shows up in it.
        Freed<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
            nullptr));
        // A drawable that is gone, or a rectangle reaching outside it, gives no reply. The null
        // image returned then is what the mismatch functions report as unreadable. The length test
        // keeps the loop below within the reply's data.
        if (!reply || xcb_get_image_data_length(reply.p.get()) < rect.width() * rect.height() * 4) return {};
        const std::uint8_t* data = xcb_get_image_data(reply.p.get());
        QImage image(rect.size(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                // Rows follow each other without padding at four bytes per pixel. In a grab 1920
                // wide, pixel (2, 1) starts at byte (1920 + 2) * 4 = 7688.
                const std::uint8_t* p = data + (qsizetype(y) * rect.width() + x) * 4;
                // The least significant byte comes first, so the order in memory is blue, green,
                // red and an unused byte.
                image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        }
        return image;
    }

private:
    // Must stay declared before c_. Members are initialised in declaration order, and
    // xcb_connect() writes the number while c_ is initialised; declared later, this 0 would
    // overwrite it.
    int screenNumber_ = 0;
    xcb_connection_t* c_;
    // Points into the setup data that the connection owns, so it is valid only until the
    // destructor disconnects.
    const xcb_screen_t* screen_ = nullptr;
};

// A picture of 400x100 in three upright bands: `edge` on x < 50, `left` on
// 50..199, `right` on 200..399. Filling a 1920x1080 monitor scales it by 10.8
// and crops it to source columns 111..289 about the centre: `left` on the
// monitor's left half, `right` on its right half, no `edge`, no black.
struct BandedPicture {
    // Cropped away when the picture fills a 1920x1080 monitor, so seeing this colour there means
    // the picture was scaled or placed differently.
    QRgb edge;
    QRgb left;
    QRgb right;

    // As a PNG, or a GIF.
    bool write(const QString& path, const char* format = "PNG") const
    {
        QImage image(400, 100, QImage::Format_RGB32);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = x < 50 ? edge : x < 200 ? left : right;
            for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, colour);
        }
        // Qt's own GIF plugin reads but does not write, so the GIF bytes come from the test
        // support code. The flush makes a failed write show up in the result and not pass
        // unnoticed in the destructor.
        if (QByteArrayView(format) != "GIF") return image.save(path, format);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(ZarnTest::gifBytes(image)) > 0 && file.flush();
    }
};

// The colours of both pictures, and the magenta and black below, lie further apart than near()
// tolerates, so one cannot pass for another.
const BandedPicture kRedBlue{qRgb(0x20, 0xd0, 0x40), qRgb(0xd0, 0x20, 0x20), qRgb(0x20, 0x40, 0xd0)};
const BandedPicture kYellowCyan{qRgb(0xff, 0xff, 0xff), qRgb(0xe0, 0xd0, 0x10), qRgb(0x10, 0xd0, 0xe0)};
constexpr QRgb kMagenta = 0xffff00ff;
constexpr QRgb kBlack = 0xff000000;

// Compares channel by channel and ignores alpha, leaving room for small rounding in scaling and
// decoding. A wanted value of 0xd0 (208) accepts 202 to 214.
bool near(QRgb a, QRgb b)
{
    constexpr int tolerance = 6;
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString colourText(QRgb rgb)
{
    // Without the mask the alpha byte would make eight digits. The padding keeps leading zeros, so
    // qRgb(0x10, 0xd0, 0xe0) reads #10d0e0 and black reads #000000.
    return QStringLiteral("#%1").arg(rgb & 0xffffff, 6, 16, QLatin1Char('0'));
}

// Empty when `image` (one monitor's rectangle, from row `firstRow` on) shows
// the picture as filling would; else what differs.
QString mismatchWithPicture(const QImage& image, int firstRow, const BandedPicture& picture)
{
    if (image.isNull()) return QStringLiteral("no pixels could be read");
    // The fixed sample points need a monitor of 1920x1080. Rows 0 and 1079 and columns 0 and 1919
    // catch borders left uncovered. Columns 940 and 980 stand close to the seam at 960, yet nearly
    // two source columns away from it, so blended pixels at the seam do not count.
    for (int y : {0, 300, 540, 1079}) {
        // Rows cut off the top of the image have no pixels to compare. With firstRow 40, row 0 is
        // skipped and row 300 is read from image row 260.
        if (y < firstRow) continue;
        for (int x : {0, 480, 940, 980, 1440, 1919}) {
            const QRgb want = x < 960 ? picture.left : picture.right;
            const QRgb got = image.pixel(x, y - firstRow);
            if (!near(got, want))
                return QStringLiteral("(%1, %2) shows %3 instead of %4").arg(x).arg(y).arg(colourText(got), colourText(want));
        }
    }
    return {};
}

QString mismatchWithColour(const QImage& image, QRgb colour)
{
    if (image.isNull()) return QStringLiteral("no pixels could be read");
    // Nine points stand for the area: corners, edge middles and centre. An image 1080 rows high is
    // read at rows 0, 540 and 1079.
    for (int y : {0, image.height() / 2, image.height() - 1}) {
        for (int x : {0, image.width() / 2, image.width() - 1}) {
            if (!near(image.pixel(x, y), colour))
                return QStringLiteral("(%1, %2) shows %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(colourText(image.pixel(x, y)), colourText(colour));
        }
    }
    return {};
}

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data supplies the
// rows for the slot of the same name without that ending.
class X11RootWindowBackendTest : public QObject {
    Q_OBJECT

public:
    // The kinds of background that previousBackground() arranges before it sets the left monitor.
    // They differ in who made the old pixmap, whether that client is still connected, and which of
    // the two properties name it.
    enum class Before { nothing, ownPicture, retainedSetter, runningProgram, disagreeingProperties };
    Q_ENUM(Before)

private:
    // The observer's connection, opened once in initTestCase() and kept open for all tests. It
    // must be separate from the backend's, so that it sees only what has reached the server.
    std::unique_ptr<XClient> x_;
    QTemporaryDir dir_;
    QString redBluePath_, yellowCyanPath_;
    // What the current test wants done with the new pixmap's id while setPicture() is still
    // running. Empty means nothing is done.
    std::function<void(std::uint32_t)> hook_;
    std::unique_ptr<Platform::X11RootWindowBackend> backend_;
    // Three dummy monitors, for the cases of monitors that come and go; made
    // by the first such case.
    std::unique_ptr<ZarnTest::PrivateXServer> monitors_;

    QString pathOf(const QString& name) const { return dir_.filePath(name); }

    QString setPicture(const DesktopScreen& screen, const QString& path)
    {
        // Turns the backend's exception into its text, so an empty string means success and tests
        // can compare it with QString(). Exceptions of other types pass through and fail the test.
        try {
            Platform::waitFor(backend_->setPicture(screen, path, DesktopPicture{}));
            return {};
        } catch (const DesktopBackendError& e) {
            return e.describe();
        }
    }

    QString currentPath(const DesktopScreen& screen)
    {
        return Platform::waitFor(backend_->currentPicture(screen)).filePath;
    }

    QImage pixmapPixels(const DesktopScreen& screen) const
    {
        // The id is read anew at each call, because setting a picture replaces the pixmap. Without
        // the property the image is null, which the mismatch functions report.
        const auto pixmap = x_->pixmapProperty("_XROOTPMAP_ID");
        return pixmap ? x_->grab(*pixmap, screen.geometry) : QImage();
    }

    QImage rootPixels(const DesktopScreen& screen) const
    {
        // Cuts 40 rows off the top only: for the left monitor the rectangle is 1920x1040 at (0,
        // 40). Callers must pass kBelowTray as the first row, so that sample rows still count from
        // the monitor's top.
        return x_->grab(x_->root(), screen.geometry.adjusted(0, kBelowTray, 0, 0));
    }

    // What both the root pixmap and the root window show on the monitor.
    void verifyShows(const DesktopScreen& screen, const BandedPicture& picture) const
    {
        // Both are read because they can differ: the property may name a correct pixmap while the
        // window itself was not repainted. A failed QVERIFY2 leaves only this helper; the test is
        // marked as failed, but the calling function goes on.
        const QString onPixmap = mismatchWithPicture(pixmapPixels(screen), 0, picture);
        QVERIFY2(onPixmap.isEmpty(), qPrintable(screen.connector + QStringLiteral(" pixmap: ") + onPixmap));
        const QString onRoot = mismatchWithPicture(rootPixels(screen), kBelowTray, picture);
        QVERIFY2(onRoot.isEmpty(), qPrintable(screen.connector + QStringLiteral(" root window: ") + onRoot));
    }

    void verifyPropertiesName(std::uint32_t pixmap) const
    {
        // Programs look at either property, so both must name the same pixmap. An absent property
        // fails as well, since an empty optional differs from any id.
        QCOMPARE(x_->pixmapProperty("_XROOTPMAP_ID"), std::optional<std::uint32_t>(pixmap));
        QCOMPARE(x_->pixmapProperty("ESETROOT_PMAP_ID"), std::optional<std::uint32_t>(pixmap));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "runs in the test session (scripts/with-test-session.sh)");
        x_ = std::make_unique<XClient>();
        QVERIFY2(x_->connected(), "the test session's X server answers");
        // The pixel helpers and rectangles depend on these facts about the session. The width and
        // height match kLeft beside kRight, depth 24 lets 0xRRGGBB serve as a pixel value, and the
        // byte order is the one grab() decodes.
        QCOMPARE(x_->screen()->width_in_pixels, 3840);
        QCOMPARE(x_->screen()->height_in_pixels, 1080);
        QCOMPARE(x_->screen()->root_depth, 24);
        QCOMPARE(int(xcb_get_setup(x_->c())->image_byte_order), int(XCB_IMAGE_ORDER_LSB_FIRST));
        QVERIFY(dir_.isValid());
        redBluePath_ = pathOf(QStringLiteral("red-blue.png"));
        yellowCyanPath_ = pathOf(QStringLiteral("yellow-cyan.png"));
        QVERIFY(kRedBlue.write(redBluePath_));
        QVERIFY(kYellowCyan.write(yellowCyanPath_));
    }

    void init()
    {
        // Every test starts from a root window that names no background.
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_ZARN_ROOT_PICTURES"}) x_->deleteProperty(name);
        // An earlier test's hook may hold references to local variables that no longer exist, so
        // it must go before a backend can call it.
        hook_ = {};
        // The callback looks at hook_ when it is called, not when the backend is made, so a test
        // can assign its hook after init() has run.
        backend_ = std::make_unique<Platform::X11RootWindowBackend>(Platform::X11RootWindowBackend::Options{
            {}, [this](std::uint32_t pixmap) {
                if (hook_) hook_(pixmap);
            }});
    }

    void factoryMakesAPerScreenBackend()
    {
        const auto backend = Platform::makeX11RootWindowBackend();
        QVERIFY(backend);
        QCOMPARE(backend->scope(), Platform::DesktopBackend::Scope::perScreen);
    }

    void eachMonitorShowsItsPicture()
    {
        QCOMPARE(setPicture(kLeft, redBluePath_), QString());
        const auto first = x_->pixmapProperty("_XROOTPMAP_ID");
        QVERIFY(first);
        verifyPropertiesName(*first);
        verifyShows(kLeft, kRedBlue);
        // No background existed before, so there was nothing to carry over and the monitor that
        // was not set is black.
        QCOMPARE(mismatchWithColour(pixmapPixels(kRight), kBlack), QString());
        QCOMPARE(currentPath(kLeft), redBluePath_);
        QCOMPARE(currentPath(kRight), QString());

        QCOMPARE(setPicture(kRight, yellowCyanPath_), QString());
        const auto second = x_->pixmapProperty("_XROOTPMAP_ID");
        // The second set must produce a new pixmap and not draw into the first. The left picture
        // therefore has to be carried over, which the next checks confirm.
        QVERIFY(second && *second != *first);
        verifyPropertiesName(*second);
        verifyShows(kLeft, kRedBlue);
        verifyShows(kRight, kYellowCyan);
        QCOMPARE(currentPath(kLeft), redBluePath_);
        QCOMPARE(currentPath(kRight), yellowCyanPath_);

        // A fresh backend (as in another process) knows the same.
        backend_ = std::make_unique<Platform::X11RootWindowBackend>();
        // The new object has no memory of the earlier calls, so the paths must come from something
        // kept outside the backend object.
        QCOMPARE(currentPath(kLeft), redBluePath_);
        QCOMPARE(currentPath(kRight), yellowCyanPath_);
        // A monitor that moved no longer shows what was set there.
        QCOMPARE(currentPath(DesktopScreen{1, kRight.connector, QRect(1920, 0, 1280, 1024)}), QString());
    }

    void previousBackground_data()
    {
        // The colour is expected in the left part of the right monitor after the left one was set.
        // The last column tells whether the pixmap that _XROOTPMAP_ID named beforehand must be
        // gone by then.
        QTest::addColumn<Before>("before");
        QTest::addColumn<QRgb>("rightShows");
        QTest::addColumn<bool>("previousFreed");
        QTest::newRow("nothing: black") << Before::nothing << kBlack << false;
        QTest::newRow("our own picture") << Before::ownPicture << kYellowCyan.left << true;
        // Under the setroot convention, both properties naming the same pixmap marks it as left
        // behind for the next setter to free. The two rows below lack that mark, so their pixmaps
        // must survive.
        QTest::newRow("setter that left its pixmap, both properties") << Before::retainedSetter << kMagenta << true;
        QTest::newRow("running program, _XROOTPMAP_ID only") << Before::runningProgram << kMagenta << false;
        QTest::newRow("properties naming different pixmaps") << Before::disagreeingProperties << kMagenta << false;
    }

    // Setting the left monitor keeps what the right one showed and frees the
    // previous background only where the setroot convention says it may.
    void previousBackground()
    {
        QFETCH(Before, before);
        QFETCH(QRgb, rightShows);
        QFETCH(bool, previousFreed);

        // Declared outside the switch so that the connection stays open while the backend sets its
        // picture and until the checks at the end.
        std::unique_ptr<XClient> running;  // a program still connected, holding its pixmap
        std::optional<std::uint32_t> otherEsetroot;
        switch (before) {
        case Before::nothing:
            break;
        case Before::ownPicture:
            QCOMPARE(setPicture(kRight, yellowCyanPath_), QString());
            break;
        case Before::retainedSetter:
        case Before::disagreeingProperties: {
            // Lives only until the end of this case block, where its destructor disconnects. By
            // the time the backend runs, the setter has gone, like a command-line tool that sets a
            // background and exits.
            XClient setter;
            const std::uint32_t pixmap = setter.solidPixmap(kMagenta);
            setter.setPixmapProperty("_XROOTPMAP_ID", pixmap);
            if (before == Before::retainedSetter) {
                setter.setPixmapProperty("ESETROOT_PMAP_ID", pixmap);
            } else {
                // Black here against magenta under _XROOTPMAP_ID shows which property the backend
                // follows: the right monitor must turn out magenta.
                otherEsetroot = setter.solidPixmap(kBlack);
                setter.setPixmapProperty("ESETROOT_PMAP_ID", *otherEsetroot);
            }
            // The server normally frees a client's pixmaps when it disconnects. In this mode they
            // outlive the connection, so the properties still name existing pixmaps once the
            // setter is gone.
            xcb_set_close_down_mode(setter.c(), XCB_CLOSE_DOWN_RETAIN_PERMANENT);
            // Makes sure the server has taken the mode in before the destructor closes the
            // connection.
            QVERIFY(setter.alive());
            break;
        }
        case Before::runningProgram:
            running = std::make_unique<XClient>();
            running->setPixmapProperty("_XROOTPMAP_ID", running->solidPixmap(kMagenta));
            break;
        }
        const auto previous = x_->pixmapProperty("_XROOTPMAP_ID");
        QCOMPARE(bool(previous), before != Before::nothing);
        if (previous) QVERIFY(x_->drawableExists(*previous));

        QCOMPARE(setPicture(kLeft, redBluePath_), QString());
        const auto pixmap = x_->pixmapProperty("_XROOTPMAP_ID");
        // The id must be a new one, or the later check whether the previous pixmap still exists
        // would be looking at the new pixmap.
        QVERIFY(pixmap && pixmap != previous);
        verifyPropertiesName(*pixmap);
        verifyShows(kLeft, kRedBlue);
        // The right half of the right monitor shows the other band of our picture.
        const QString right = mismatchWithColour(pixmapPixels(kRight).copy(0, 0, 900, 1080), rightShows);
        QVERIFY2(right.isEmpty(), qPrintable(right));

        // The server's answer about the old id decides, not a statement by the backend.
        if (previous) QCOMPARE(!x_->drawableExists(*previous), previousFreed);
        // Freeing another client's pixmap by this convention means killing the client that owns
        // the id. Done to a program that is still running, that would cut its connection.
        if (running) QVERIFY2(running->alive(), "a running program that set only _XROOTPMAP_ID keeps its connection");
        if (otherEsetroot) QVERIFY(x_->drawableExists(*otherEsetroot));
        QCOMPARE(currentPath(kLeft), redBluePath_);
        // The colours of a foreign background are carried over, but no file path is known for
        // them, so only our own earlier picture gives a path.
        QCOMPARE(currentPath(kRight), before == Before::ownPicture ? yellowCyanPath_ : QString());
    }

    void readBackMismatchFails_data()
    {
        // The texts hold placeholders because pixmap ids and the temporary directory are known
        // only while the test runs.
        QTest::addColumn<bool>("replaceProperty");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another client names its own pixmap")
            << true << QStringLiteral("The desktop background of ZARN-LEFT did not change: the root window's "
                                      "_XROOTPMAP_ID names pixmap {other} instead of the new pixmap {new}.");
        QTest::newRow("another client draws over the new pixmap")
            << false << QStringLiteral("The desktop background of ZARN-LEFT does not show {path}: at (0, 0) it shows "
                                       "#ff00ff instead of #d02020.");
    }

    // Between the set and the read-back another client undoes it; the
    // read-back notices from what the server holds.
    void readBackMismatchFails()
    {
        QFETCH(bool, replaceProperty);
        QFETCH(QString, expected);
        // Has to stay connected until the read-back is over, because its pixmap would vanish with
        // it.
        XClient other;
        std::uint32_t newPixmap = 0;
        std::uint32_t othersPixmap = 0;
        // Runs inside the setPicture() call below, so the references to local variables are valid
        // and both ids are filled in when that call returns.
        hook_ = [&](std::uint32_t pixmap) {
            newPixmap = pixmap;
            if (replaceProperty) {
                othersPixmap = other.solidPixmap(kMagenta);
                other.setPixmapProperty("_XROOTPMAP_ID", othersPixmap);
            } else {
                // Covers just the left monitor. The first pixel compared is then magenta where the
                // left band of kRedBlue, #d02020, belongs, and the property still names the right
                // pixmap.
                other.fill(pixmap, kLeft.geometry, kMagenta);
            }
        };
        const QString failure = setPicture(kLeft, redBluePath_);
        // Proves that the hook ran. Otherwise nothing would have interfered, and the comparison
        // below would mislead.
        QVERIFY(newPixmap);
        const auto hex = [](std::uint32_t id) { return QStringLiteral("0x") + QString::number(id, 16); };
        // Each replace changes the string in place, and a placeholder that the row does not use is
        // simply not found. In the drawing row othersPixmap stays 0 without appearing in the text.
        expected.replace(QStringLiteral("{other}"), hex(othersPixmap))
            .replace(QStringLiteral("{new}"), hex(newPixmap))
            .replace(QStringLiteral("{path}"), redBluePath_);
        QCOMPARE(failure, expected);
        // A set that failed its read-back must not leave the picture recorded as the current one.
        QCOMPARE(currentPath(kLeft), QString());
    }

    void samePictureOnBothMonitors()
    {
        QCOMPARE(setPicture(kLeft, redBluePath_), QString());
        QCOMPARE(setPicture(kRight, redBluePath_), QString());
        // Each monitor must show the full set of bands from its own left edge: on the right one,
        // red runs from root column 1920 to 2879 and blue from 2880 on.
        verifyShows(kLeft, kRedBlue);
        verifyShows(kRight, kRedBlue);
        QCOMPARE(currentPath(kLeft), redBluePath_);
        QCOMPARE(currentPath(kRight), redBluePath_);
    }

    // A file written anew under the same name shows what it holds now.
    void rewrittenFileShowsItsNewContents()
    {
        const QString path = pathOf(QStringLiteral("rewritten.png"));
        QVERIFY(kRedBlue.write(path));
        QCOMPARE(setPicture(kLeft, path), QString());
        verifyShows(kLeft, kRedBlue);
        QVERIFY(kYellowCyan.write(path));
        // The path is the same as before, so a decoded picture remembered by path alone would
        // bring the old colours back here. The left monitor keeps them rightly, since its pixels
        // were drawn before the file changed.
        QCOMPARE(setPicture(kRight, path), QString());
        verifyShows(kLeft, kRedBlue);
        verifyShows(kRight, kYellowCyan);
    }

    void gifShowsLikeAnyPicture()
    {
        const QString path = pathOf(QStringLiteral("red-blue.gif"));
        QVERIFY(kRedBlue.write(path, "GIF"));
        QCOMPARE(setPicture(kLeft, path), QString());
        verifyShows(kLeft, kRedBlue);
        QCOMPARE(currentPath(kLeft), path);
    }

    void fileNameWithShellCharacters()
    {
        // If the path reached a shell unquoted, or within simple quotes, parts of it would run as
        // commands and create a file named ran. The checks below look for it beside the picture
        // and in the working directory.
        const QString path = pathOf(QStringLiteral("it's a \"day\" $(touch ran); `touch ran` & more.png"));
        QVERIFY(QFile::copy(redBluePath_, path));
        QCOMPARE(setPicture(kRight, path), QString());
        verifyShows(kRight, kRedBlue);
        QCOMPARE(currentPath(kRight), path);
        QVERIFY(!QFile::exists(pathOf(QStringLiteral("ran"))));
        QVERIFY(!QFile::exists(QStringLiteral("ran")));
    }

    // The downloads of wallpapers keep what this backend shows, and nothing
    // that it cannot read.
    void showsWhatTheDownloadCheckKeeps_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("shows");
        QTest::newRow("640 x 480 JPEG") << ZarnTest::pictureBytes({640, 480}, Qt::green, "JPEG") << true;
        // This size has 33177600 pixels and must be shown. The 8192 x 4097 rows below have
        // 33562624, a single row more than 8192 x 4096, and must be refused as JPEG and as PNG.
        QTest::newRow("8K UHD JPEG") << ZarnTest::pictureBytes({7680, 4320}, Qt::green, "JPEG") << true;
        // Stays within the 16384 x 16384 named by a message in unusablePictureFails_data(), yet
        // has to be refused as well.
        QTest::newRow("16000 x 16000 JPEG with short scan data") << ZarnTest::jpegWithShortScan({16000, 16000}) << false;
        QTest::newRow("9000 x 9000 JPEG") << ZarnTest::pictureBytes({9000, 9000}, Qt::green, "JPEG") << false;
        QTest::newRow("8192 x 4097 JPEG") << ZarnTest::pictureBytes({8192, 4097}, Qt::green, "JPEG") << false;
        QTest::newRow("8192 x 4097 PNG") << ZarnTest::pictureBytes({8192, 4097}, Qt::green, "PNG") << false;
    }

    void showsWhatTheDownloadCheckKeeps()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, shows);
        // The row's tag serves as the file name, for example "9000 x 9000 JPEG". It has no
        // extension, so the format has to be found from the contents.
        const QString path = pathOf(QString::fromLatin1(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
        // Closing writes out what is still buffered, so the check and the backend both read the
        // complete file.
        file.close();

        const Platform::PictureCheck kept = Platform::verifyWallpaperFile(path);
        QString failure;
        bool unreadable = false;
        try {
            Platform::waitFor(backend_->setPicture(kLeft, path, DesktopPicture{}));
        } catch (const Platform::UnreadablePictureError& e) {
            failure = e.describe();
            unreadable = true;
        } catch (const DesktopBackendError& e) {
            failure = e.describe();
        }
        // Agreement comes first, with both texts in the message. The next line then checks the
        // verdict itself, since the two could agree and still both be wrong.
        QVERIFY2(bool(kept) == failure.isEmpty(), qPrintable(QStringLiteral("check: %1; backend: %2").arg(kept.problem, failure)));
        QCOMPARE(bool(kept), shows);
        QCOMPARE(unreadable, !shows);
        QCOMPARE(currentPath(kLeft), shows ? path : QString());
    }

    // The picture goes to the monitor's rectangle of the root window, wherever
    // that monitor stands in a running zarn's list: on real RandR outputs,
    // also after the monitor was turned off and on again while zarn ran on,
    // its list of displays in Qt's order since then.
    void pictureLandsOnTheMonitorChosen_data()
    {
        QTest::addColumn<QStringList>("changes");  // to the three monitors, with zarn running
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("displays");  // zarn's displays then, in its order
        QTest::addColumn<bool>("yellowCyan");       // which picture: kYellowCyan, else kRedBlue
        QTest::newRow("one chosen display") << QStringList{} << QStringLiteral("DUMMY1")
                                            << QStringList{"DUMMY0", "DUMMY1", "DUMMY2"} << false;
        // DUMMY1 returns at the end of the list, at index 2, although it is still the second
        // monitor by name. Placing the picture by list index would miss it. The other picture is
        // used because the server is kept between rows and may still show red and blue from the
        // row before.
        QTest::newRow("a display turned off and on again")
            << QStringList{"off DUMMY1", "on DUMMY1"} << QStringLiteral("DUMMY1") << QStringList{"DUMMY0", "DUMMY2", "DUMMY1"}
            << true;
    }

    void pictureLandsOnTheMonitorChosen()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, output);
        QFETCH(QStringList, displays);
        QFETCH(bool, yellowCyan);
        // Started by the first row that needs it and reused afterwards, so the state of the server
        // carries over from row to row.
        if (!monitors_) monitors_ = std::make_unique<ZarnTest::PrivateXServer>(ZarnTest::PrivateXServer::DummyMonitors{3, 3});
        QVERIFY2(monitors_->isRunning(), qPrintable(monitors_->failure()));
        QCOMPARE(monitors_->showAll(), QString());
        const ZarnTest::QtClientScreens zarn(monitors_->environmentFor(QProcessEnvironment::systemEnvironment()));
        QVERIFY2(zarn.failure().isEmpty(), qPrintable(zarn.failure()));
        const QStringList all{QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1"), QStringLiteral("DUMMY2")};
        const QString seen = zarn.seeThrough(*monitors_, all, changes, displays);
        QVERIFY2(seen.isEmpty(), qPrintable(seen));

        // Held in a variable because the client below takes a plain pointer into it.
        const QByteArray display = monitors_->display().toLocal8Bit();
        const auto backend = std::make_shared<Platform::X11RootWindowBackend>(Platform::X11RootWindowBackend::Options{display, {}});
        const BandedPicture& picture = yellowCyan ? kYellowCyan : kRedBlue;
        const QList<ZarnKit::DisplayApplicationOutcome> outcomes =
            ZarnTest::applyAsZarn(backend, zarn, output, yellowCyan ? yellowCyanPath_ : redBluePath_);
        QCOMPARE(outcomes.size(), 1);
        QVERIFY2(outcomes.constFirst().succeeded(), qPrintable(ZarnTest::outcomesText(outcomes)));
        // Connects to the private server; x_ belongs to the session's display and would not see
        // this background.
        const XClient x(display.constData());
        QVERIFY(x.connected());
        const auto pixmap = x.pixmapProperty("_XROOTPMAP_ID");
        QVERIFY(pixmap);
        for (const ZarnTest::PrivateXServer::Monitor& monitor : monitors_->monitors()) {
            const QString shown = mismatchWithPicture(x.grab(*pixmap, monitor.geometry), 0, picture);
            // The other monitors must not match the picture, which catches one spread over all of
            // them or drawn in the wrong place as well.
            if (monitor.output == output)
                QVERIFY2(shown.isEmpty(), qPrintable(monitor.output + QStringLiteral(": ") + shown));
            else
                QVERIFY2(!shown.isEmpty(), qPrintable(monitor.output + QStringLiteral(" shows it too")));
        }
    }

    void unusablePictureFails_data()
    {
        QTest::addColumn<QString>("name");
        // Null and empty differ here. QByteArray() writes no file, while QByteArray("") in the row
        // named "empty" creates one of zero bytes.
        QTest::addColumn<QByteArray>("contents");  // null: no such file
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("expected");  // how the failure starts; {path}: the path
        QTest::newRow("missing") << "missing.png" << QByteArray() << kLeft.geometry
                                 << "The picture file {path} does not exist.";
        QTest::newRow("not a picture") << "text.png" << QByteArray("not a picture at all") << kLeft.geometry
                                       << "The picture file {path} cannot be read: ";
        QTest::newRow("empty") << "empty.jpg" << QByteArray("") << kLeft.geometry
                               << "The picture file {path} cannot be read: ";
        // Decoded at four bytes per pixel, this would need 40 GB. The expected text quotes the
        // declared size, so the refusal rests on the header and not on a failed decode.
        QTest::newRow("100000 x 100000 pixels declared in a few bytes")
            << "bomb.png" << ZarnTest::pngHeader({100000, 100000}, 1 << 20) + QByteArray(4096, '\0') << kLeft.geometry
            << "The picture file {path} cannot be read: it declares 100000 x 100000 pixels, more than 16384 x 16384.";
        QTest::newRow("an HTML page named .jpg") << "page.jpg" << QByteArray("<html><body>sign in</body></html>") << kLeft.geometry
                                                << "The picture file {path} cannot be read: its bytes are not a known picture format.";
        // The empty name makes the test pass the bare name red-blue.png. A file of that name
        // exists in the temporary directory, but the path itself must be refused.
        QTest::newRow("relative path") << "" << QByteArray() << kLeft.geometry
                                       << "The picture file red-blue.png is not an absolute path.";
        // The picture is the good one from initTestCase(), so only the geometry can fail: 3000 +
        // 1920 = 4920 lies beyond the width of 3840.
        QTest::newRow("monitor beyond the screen") << "red-blue.png" << QByteArray() << QRect(3000, 0, 1920, 1080)
                                                   << "The screen ZARN-LEFT (1920x1080 at 3000,0) lies outside the X screen of 3840x1080.";
    }

    // A picture that cannot be shown fails with a clear text and leaves the
    // background as it was.
    void unusablePictureFails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QRect, geometry);
        QFETCH(QString, expected);
        // Gives the root window a background first, so that the checks at the end have something
        // that a failed set could damage.
        QCOMPARE(setPicture(kRight, yellowCyanPath_), QString());
        const auto before = x_->pixmapProperty("_XROOTPMAP_ID");

        const QString path = name.isEmpty() ? QStringLiteral("red-blue.png") : pathOf(name);
        // The file object ends with this block, which closes the file before the backend reads it.
        if (!contents.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contents), contents.size());
        }
        const QString failure = setPicture(DesktopScreen{0, kLeft.connector, geometry}, path);
        // Only the start is compared, because some rows leave the reason after the colon open.
        QVERIFY2(failure.startsWith(expected.replace(QStringLiteral("{path}"), path)), qPrintable(failure));
        // An unchanged id is not enough by itself: the pixmap could have been freed or drawn over,
        // so its existence and its pixels are checked too.
        QCOMPARE(x_->pixmapProperty("_XROOTPMAP_ID"), before);
        QVERIFY(x_->drawableExists(*before));
        verifyShows(kRight, kYellowCyan);
    }
};

// The .moc file is included after this because the Q_OBJECT class is defined in a source file;
// without it the class's meta-object code would be missing at link time.
ZARN_TEST_GUILESS_MAIN(X11RootWindowBackendTest)
#include "tst_X11RootWindowBackend.moc"

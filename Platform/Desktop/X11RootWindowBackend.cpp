/*
 * Shows a picture on one monitor by building a new pixmap as large as the X screen, copying the
 * old background into it, drawing the picture in the monitor's rectangle and naming the pixmap on
 * the root window. setPicture decodes and scales on a worker, then installs, reads back and
 * records without suspending. A cached Session connection serves the queries and read-backs; each
 * install uses a second, short-lived connection that leaves the pixmap behind. A JSON record on
 * the root window remembers which file each monitor shows, and currentPicture believes it only
 * while it names the pixmap the root window names.
 */
#include "X11RootWindowBackend.h"

#include "DesktopBackends.h"
#include "DesktopSupport.h"

#include "Platform/PictureLimits.h"
#include "Platform/WorkerTask.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace Platform {

namespace {

// xcb allocates replies and errors with malloc and leaves them to the caller, so they need free()
// and not delete. A null reply is fine: unique_ptr does not call its deleter for one.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// xcb_connect returns an object even when it fails, and that one has to be disconnected too, so a
// Connection is filled first and checked for errors afterwards.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

QString hexId(std::uint32_t id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

// The mask drops the alpha byte and the padding keeps leading zeros: 0xff00080f gives "#00080f".
QString colourText(QRgb rgb)
{
    return QStringLiteral("#%1").arg(rgb & 0xffffff, 6, 16, QLatin1Char('0'));
}

// For messages only. An empty name stands for the DISPLAY variable here because a null name makes
// xcb_connect read the same variable.
QString displayText(const QByteArray& displayName)
{
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    return name.isEmpty() ? QStringLiteral("(DISPLAY is not set)") : QString::fromLocal8Bit(name);
}

// How the server lays out a pixel of the root window's depth in a ZPixmap image.
struct PixelFormat {
    std::uint8_t depth = 0;
    std::uint8_t bitsPerPixel = 0;
    // In bits, as the server states it: each image row is padded to a multiple of this.
    std::uint8_t scanlinePad = 0;
    bool msbFirst = false;
    // pixelFormatOf hands out no format with a zero mask; encode and decode rely on that, since
    // they shift by a mask's trailing zeros and decode divides by its maximum.
    std::uint32_t masks[3] = {};  // red, green, blue

    // Compares the masks and byte order too. preparePicture reuses an earlier picture, and
    // setPicture goes on after its suspension, only when the whole layout is equal.
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;

    int bytesPerPixel() const { return bitsPerPixel / 8; }
    int stride(int width) const
    {
        // The row's bits are rounded up to the pad, then turned into bytes. Five pixels of 24 bits
        // with a pad of 32 are 120 bits, rounded to 128, so 16 bytes.
        const int bits = width * bitsPerPixel;
        return (bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
    }
    // The width of the narrowest channel, 5 for a 5-6-5 layout; verifyBackground derives its
    // tolerance from it.
    int channelBits() const
    {
        return std::min({std::popcount(masks[0]), std::popcount(masks[1]), std::popcount(masks[2])});
    }

    // Scales each channel from 0..255 to the mask's own range, rounding to the nearest step, and
    // moves it into place. For red 200 under mask 0xf800 the maximum is 31, (200 * 31 + 127) / 255
    // is 24, and 24 << 11 gives 0xc000. Bits outside the three masks stay zero.
    std::uint32_t encode(QRgb rgb) const
    {
        const int channels[3] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
        std::uint32_t value = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t max = masks[i] >> std::countr_zero(masks[i]);
            value |= std::uint32_t((channels[i] * max + 127) / 255) << std::countr_zero(masks[i]);
        }
        return value;
    }

    // The way back from encode, also rounded: the 24 of 31 that red 200 became reads as (24 * 255
    // + 15) / 31 = 197. This loss is why verifyBackground compares with a tolerance.
    QRgb decode(std::uint32_t value) const
    {
        int channels[3] = {};
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t max = masks[i] >> std::countr_zero(masks[i]);
            const std::uint64_t v = (value & masks[i]) >> std::countr_zero(masks[i]);
            channels[i] = int((v * 255 + max / 2) / max);
        }
        return qRgb(channels[0], channels[1], channels[2]);
    }

    // Writes bytesPerPixel() bytes in the server's byte order, whatever the host's. The 16-bit
    // value 0xc000 goes out as c0 00 when the most significant byte comes first, else as 00 c0.
    void store(std::uint32_t value, char* out) const
    {
        const int n = bytesPerPixel();
        for (int i = 0; i < n; ++i) {
            const int shift = 8 * (msbFirst ? n - 1 - i : i);
            out[i] = char((value >> shift) & 0xff);
        }
    }

    // Undoes store. The input is unsigned so that a byte above 0x7f is not sign-extended into the
    // higher bits; the caller has to supply bytesPerPixel() readable bytes.
    std::uint32_t load(const std::uint8_t* in) const
    {
        const int n = bytesPerPixel();
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) value |= std::uint32_t(in[i]) << (8 * (msbFirst ? n - 1 - i : i));
        return value;
    }
};

// The root visual's layout; none when it is not a true-colour visual of 16,
// 24 or 32 bits per pixel.
std::optional<PixelFormat> pixelFormatOf(const xcb_setup_t* setup, const xcb_screen_t* screen)
{
    PixelFormat format;
    format.depth = screen->root_depth;
    format.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    bool found = false;
    // The depth counts only the significant bits. How many bits a pixel takes up in an image,
    // often 32 for depth 24, and how rows are padded comes from the server's list of pixmap
    // formats.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth != screen->root_depth) continue;
        format.bitsPerPixel = it.data->bits_per_pixel;
        format.scanlinePad = it.data->scanline_pad;
        found = true;
    }
    // store and load work in whole bytes, so smaller or odd pixel sizes are turned away here.
    if (!found || (format.bitsPerPixel != 16 && format.bitsPerPixel != 24 && format.bitsPerPixel != 32))
        return std::nullopt;
    // The channel masks belong to the visual, not to the depth, so the visuals of every allowed
    // depth are searched for the one the root window uses.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* visual = visuals.data;
            if (visual->visual_id != screen->root_visual) continue;
            // Only these two classes split a pixel into channels by masks; in the others a pixel
            // is an index into a colour map, which encode cannot produce.
            if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                return std::nullopt;
            format.masks[0] = visual->red_mask;
            format.masks[1] = visual->green_mask;
            format.masks[2] = visual->blue_mask;
            if (!format.masks[0] || !format.masks[1] || !format.masks[2]) return std::nullopt;
            return format;
        }
    }
    return std::nullopt;
}

// A picture decoded, scaled to fill its monitor, cropped about its centre and
// laid out in the server's pixel format.
struct PreparedPicture {
    QByteArray digest;  // of the file's contents
    QSize size;
    PixelFormat format;
    QImage image;       // RGB32
    QByteArray pixels;  // empty when the image's own bytes are the server's layout
    // Empty when the picture is ready to draw; otherwise `image` and `pixels` must not be used.
    QString error;
    bool unreadable = false;  // the error is that the file's contents make no picture

    // The pointer leads into this object, so the object must outlive the drawing; setPicture holds
    // its shared pointer until the end.
    const char* data() const { return pixels.isEmpty() ? reinterpret_cast<const char*>(image.constBits()) : pixels.constData(); }
};

// Whether RGB32 scanlines already are the server's ZPixmap rows.
bool takesRgb32AsIs(const PixelFormat& format, int width)
{
    // RGB32 keeps a pixel as a 32-bit number in the host's byte order with red in bits 16 to 23.
    // The rows match only when the masks and byte order agree with that and the server's padding
    // adds nothing after the last pixel.
    return format.bitsPerPixel == 32 && format.masks[0] == 0xff0000 && format.masks[1] == 0xff00 &&
           format.masks[2] == 0xff && format.msbFirst == (std::endian::native == std::endian::big) &&
           format.stride(width) == width * 4;
}

using SharedPicture = std::shared_ptr<const PreparedPicture>;

// `previous` is returned as it is when it was prepared from the same file
// contents for the same size and format.
SharedPicture preparePicture(const QString& path, QSize size, const PixelFormat& format, const SharedPicture& previous)
{
    // The problems found below come back in `error` instead of being thrown; setPicture turns them
    // into exceptions after the worker has finished.
    auto prepared = std::make_shared<PreparedPicture>();
    if (!QFileInfo(path).isFile()) {
        prepared->error = QStringLiteral("The picture file %1 does not exist.").arg(path);
        return prepared;
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing reads the file to its end, so it has to be rewound before the checks and the decoder
    // read it again.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || !file.seek(0)) {
        prepared->error = QStringLiteral("The picture file %1 cannot be read: %2.").arg(path, file.errorString());
        return prepared;
    }
    prepared->digest = hash.result();
    // Comparing contents and not paths means that a file rewritten under its old name is decoded
    // again, while a copy under another name is reused. Size and format count as well, because the
    // pixels are laid out for one monitor size and one server.
    if (previous && previous->error.isEmpty() && previous->digest == prepared->digest && previous->size == size &&
        previous->format == format)
        return previous;
    prepared->size = size;
    prepared->format = format;

    // The file is decoded from disk at full size, and only when it fits the
    // limit the downloads of wallpapers check against.
    const PictureCheck picture = checkWallpaper(file);
    if (!picture) {
        prepared->error = QStringLiteral("The picture file %1 cannot be read: %2.").arg(path, picture.problem);
        // Sets bad contents apart from a missing or unopenable file: setPicture throws
        // UnreadablePictureError for the one and DesktopBackendError for the other.
        prepared->unreadable = true;
        return prepared;
    }
    QImageReader reader(&file, picture.header->format);
    // Applies the orientation stored in the file, such as a camera's rotation, so that the size
    // used for scaling below is that of the upright picture.
    reader.setAutoTransform(true);
    const QImage source = reader.read();
    if (source.isNull()) {
        prepared->error = QStringLiteral("The picture file %1 cannot be read: %2.").arg(path, reader.errorString());
        prepared->unreadable = true;
        return prepared;
    }
    // Scaling by expansion covers the monitor in both directions, and the surplus is cut equally
    // from two sides. A 4000x3000 picture for a 1920x1080 monitor becomes 1920x1440 and loses 180
    // rows at the top and 180 at the bottom.
    const QImage scaled = source.size() == size ? source : source.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cropped = scaled.size() == size ? scaled
                                                 : scaled.copy((scaled.width() - size.width()) / 2,
                                                               (scaled.height() - size.height()) / 2, size.width(), size.height());
    if (cropped.hasAlphaChannel()) {
        // Transparent parts show black, as the area around a picture does.
        prepared->image = QImage(size, QImage::Format_RGB32);
        // A new QImage starts with uninitialised bytes, and the painter blends onto what is there,
        // so the fill must come first.
        prepared->image.fill(Qt::black);
        QPainter painter(&prepared->image);
        painter.drawImage(0, 0, cropped);
    } else {
        prepared->image = cropped.convertToFormat(QImage::Format_RGB32);
    }
    // `pixels` stays empty here, which makes data() hand out the image's own bytes and saves a
    // second full-size copy.
    if (takesRgb32AsIs(format, size.width())) return prepared;

    const int stride = format.stride(size.width());
    // The zero fill gives the padding at the end of each row a defined value, as the loop writes
    // only the pixels. The offsets are computed in qsizetype so that a large picture does not
    // overflow int.
    prepared->pixels = QByteArray(qsizetype(stride) * size.height(), '\0');
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(prepared->image.constScanLine(y));
        char* out = prepared->pixels.data() + qsizetype(stride) * y;
        for (int x = 0; x < size.width(); ++x) format.store(format.encode(row[x]), out + x * format.bytesPerPixel());
    }
    return prepared;
}

// Which file each monitor shows, as kept on the root window.
struct ScreenRecord {
    QString path;
    // Where the monitor was when the picture was drawn; currentPicture drops the entry once the
    // monitor has moved or changed size.
    QRect geometry;
};

// The pixmap id ties the file names to the background they describe. Zero means no record, and it
// matches nothing, because pixmapProperty reports a zero id as absent.
struct PictureRecord {
    std::uint32_t pixmap = 0;
    std::map<QString, ScreenRecord> screens;

    QByteArray toJson() const
    {
        QJsonObject screensObject;
        for (const auto& [connector, screen] : screens) {
            screensObject.insert(connector, QJsonObject{{QStringLiteral("path"), screen.path},
                                                        {QStringLiteral("x"), screen.geometry.x()},
                                                        {QStringLiteral("y"), screen.geometry.y()},
                                                        {QStringLiteral("width"), screen.geometry.width()},
                                                        {QStringLiteral("height"), screen.geometry.height()}});
        }
        // JSON integers in Qt are signed 64-bit, which holds every 32-bit id unchanged.
        const QJsonObject root{{QStringLiteral("pixmap"), qint64(pixmap)}, {QStringLiteral("screens"), screensObject}};
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }

    // Anything unreadable reads as no record: it only tells what we set.
    static PictureRecord fromJson(const QByteArray& json)
    {
        PictureRecord record;
        // Malformed JSON gives an empty object, whose missing pixmap reads as 0 and ends in the
        // empty record below.
        const QJsonObject root = QJsonDocument::fromJson(json).object();
        const qint64 pixmap = root.value(QStringLiteral("pixmap")).toInteger();
        // The range is tested before the cast because the cast would wrap: 0x100000001 would turn
        // into the id 1 and might match a real pixmap.
        if (pixmap <= 0 || pixmap > 0xffffffffLL) return record;
        record.pixmap = std::uint32_t(pixmap);
        const QJsonObject screensObject = root.value(QStringLiteral("screens")).toObject();
        for (auto it = screensObject.begin(); it != screensObject.end(); ++it) {
            const QJsonObject s = it.value().toObject();
            const QString path = s.value(QStringLiteral("path")).toString();
            // An entry without a path is dropped alone; the other monitors keep theirs.
            if (path.isEmpty()) continue;
            record.screens[it.key()] = {path, QRect(s.value(QStringLiteral("x")).toInt(), s.value(QStringLiteral("y")).toInt(),
                                                    s.value(QStringLiteral("width")).toInt(),
                                                    s.value(QStringLiteral("height")).toInt())};
        }
        return record;
    }
};

// The screens are records of varying length, so they can only be stepped through, not indexed. The
// result points into the connection's setup data and is valid only while the connection lives; it
// is null when there is no such screen.
xcb_screen_t* screenOf(xcb_connection_t* c, int number)
{
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == number) return it.data;
    }
    return nullptr;
}

// The server gives each client a base and a mask for its ids, so clearing the mask's bits leaves
// the base of the owner. With base 0x4600000 and mask 0x1fffff, the id 0x4600007 gives 0x4600000
// and is ours. installBackground asks this before it kills a pixmap's client, which could
// otherwise be one of its own connections.
bool ownsResource(xcb_connection_t* c, std::uint32_t id)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (id & ~setup->resource_id_mask) == setup->resource_id_base;
}

}  // namespace

// What is kept between calls for one X connection. Screen, format and atoms are valid only with
// that connection's server, so session() replaces them all together when the connection breaks.
struct X11RootWindowBackend::Session {
    Connection connection;
    // Points into the setup data that `connection` owns.
    xcb_screen_t* screen = nullptr;
    PixelFormat format;
    xcb_atom_t rootPixmapAtom = XCB_NONE;  // _XROOTPMAP_ID
    xcb_atom_t esetrootAtom = XCB_NONE;    // ESETROOT_PMAP_ID
    xcb_atom_t recordAtom = XCB_NONE;      // _ZARN_ROOT_PICTURES
    xcb_atom_t utf8Atom = XCB_NONE;
    // The last picture prepared: the next monitor's set often shows it too.
    SharedPicture lastPicture;

    xcb_connection_t* c() const { return connection.get(); }
    xcb_window_t root() const { return screen->root; }
    QRect rootRect() const { return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels); }

    // Reads one pixmap id from the root window. A missing property is no error in X: the reply
    // arrives with type None, which the type check catches.
    std::optional<std::uint32_t> pixmapProperty(xcb_atom_t atom) const
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c(), xcb_get_property(c(), 0, root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        // The value is read as a 32-bit number, so type, format and length must all fit before the
        // cast.
        if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) != 4)
            return std::nullopt;
        const std::uint32_t value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        if (value == XCB_NONE) return std::nullopt;
        return value;
    }

    PictureRecord record() const
    {
        // The length limit counts 4-byte units, so up to 4 MiB of JSON are read. A property of
        // another type counts as no record.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c(), xcb_get_property(c(), 0, root(), recordAtom, utf8Atom, 0, 1 << 20), nullptr));
        if (!reply || reply->type != utf8Atom || reply->format != 8) return {};
        return PictureRecord::fromJson(QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                                  xcb_get_property_value_length(reply.get())));
    }

    void writeRecord(const PictureRecord& record) const
    {
        const QByteArray json = record.toJson();
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, root(), recordAtom, utf8Atom, 8, json.size(), json.constData());
        // xcb only queues the request, and no reply is awaited that would push it out, so it has
        // to be flushed here.
        xcb_flush(c());
    }

    // The size and depth of a live drawable; none when the id names nothing.
    std::optional<std::pair<QSize, std::uint8_t>> geometryOf(std::uint32_t drawable) const
    {
        Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), drawable), nullptr));
        if (!reply) return std::nullopt;
        return std::pair{QSize(reply->width, reply->height), reply->depth};
    }
};

namespace {

// Creates the atom when the server does not have it yet. Zero therefore means that no answer came,
// which session() reports as a server that stopped answering.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// Collects checked requests and reports the first that failed.
class RequestChecks {
public:
    explicit RequestChecks(xcb_connection_t* c) : c_(c) {}
    void add(xcb_void_cookie_t cookie, QString what) { checks_.push_back({cookie, std::move(what)}); }
    // Empty when every request went through.
    QString firstFailure()
    {
        QString failure;
        for (auto& [cookie, what] : checks_) {
            // Every cookie is asked for its result even after a failure, so no error is left
            // behind in the connection; only the first is reported, as later ones often follow
            // from it.
            Reply<xcb_generic_error_t> error(xcb_request_check(c_, cookie));
            if (error && failure.isEmpty()) failure = QStringLiteral("%1 (X error %2)").arg(what).arg(error->error_code);
        }
        // Emptied so that installBackground can collect its second batch in the same object.
        checks_.clear();
        return failure;
    }

private:
    xcb_connection_t* c_;
    std::vector<std::pair<xcb_void_cookie_t, QString>> checks_;
};

// What the root window's properties named before a set.
struct PreviousBackground {
    std::optional<std::uint32_t> rootPixmap;  // _XROOTPMAP_ID
    // Equal to rootPixmap when the last setter followed the convention that lets installBackground
    // free its pixmap.
    std::optional<std::uint32_t> esetroot;    // ESETROOT_PMAP_ID
};

// Makes a pixmap holding the previous background with `pixels` in `rect`, sets
// it as the root background on a connection of its own that then closes with
// RetainPermanent, and frees the previous background when the convention
// allows. Returns the new pixmap.
std::uint32_t installBackground(const X11RootWindowBackend::Session& session, const QByteArray& displayName,
                                const QString& connector, QRect rect, const char* pixels,
                                const PreviousBackground& previous)
{
    const auto fail = [&](const QString& why) {
        return DesktopBackendError(QStringLiteral("The desktop background of %1 cannot be set: %2.").arg(connector, why),
                                   QStringLiteral("The desktop background cannot be set: %1.").arg(why));
    };
    int screenNumber = 0;
    // The close-down mode applies to a whole client, so the pixmap gets a client of its own
    // instead of the session's. If anything throws before the mode is changed, closing this
    // connection makes the server free the unfinished pixmap.
    Connection setter(xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber));
    xcb_connection_t* c = setter.get();
    if (xcb_connection_has_error(c))
        throw fail(QStringLiteral("there is no connection to the X server %1").arg(displayText(displayName)));
    const xcb_screen_t* screen = screenOf(c, screenNumber);
    // The display name is resolved anew here and may by now lead to another server or screen,
    // where the session's atoms and ids would mean something else.
    if (!screen || screen->root != session.root())
        throw fail(QStringLiteral("the X server %1 changed").arg(displayText(displayName)));

    const PixelFormat& format = session.format;
    const QRect whole = session.rootRect();
    RequestChecks checks(c);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    checks.add(xcb_create_pixmap_checked(c, format.depth, pixmap, screen->root, whole.width(), whole.height()),
               QStringLiteral("no pixmap of %1x%2").arg(whole.width()).arg(whole.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // The values must stand in the order of their mask bits: foreground, then graphics exposures.
    // Exposures are off because xcb_copy_area would otherwise send events that nobody here reads.
    const std::uint32_t gcValues[] = {screen->black_pixel, 0};
    checks.add(xcb_create_gc_checked(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues),
               QStringLiteral("no graphics context"));
    const xcb_rectangle_t all{0, 0, std::uint16_t(whole.width()), std::uint16_t(whole.height())};
    // A new pixmap's contents are undefined. Black stays wherever neither the old background nor
    // the picture is drawn.
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);

    // The other monitors keep what they show.
    const auto previousGeometry = previous.rootPixmap ? session.geometryOf(*previous.rootPixmap) : std::nullopt;
    // xcb_copy_area demands equal depths. The geometry is also empty when the property names a
    // pixmap that no longer exists; both cases leave the other monitors black.
    if (previousGeometry && previousGeometry->second == format.depth) {
        // Copies only what both pixmaps have. With an old pixmap of 1920x1200 and a screen of
        // 3840x1080, that is 1920x1080, and the right half stays black.
        const QSize size = previousGeometry->first.boundedTo(whole.size());
        xcb_copy_area(c, *previous.rootPixmap, pixmap, gc, 0, 0, 0, 0, size.width(), size.height());
    }

    const int stride = format.stride(rect.width());
    // The server states its limit in 4-byte units, and 64 bytes are set aside for the request's
    // header. A limit of 65535 units is 262140 bytes; with rows of 7680 bytes that allows 34 rows,
    // so 1080 rows take 32 requests, the last with 26.
    const std::uint64_t maxRequestBytes = std::uint64_t(xcb_get_maximum_request_length(c)) * 4;
    const int rowsPerRequest = int(std::min<std::uint64_t>(rect.height(), (maxRequestBytes - 64) / stride));
    // With zero rows per request the loop below would not advance.
    if (rowsPerRequest < 1) throw fail(QStringLiteral("the X server takes no image row of %1 bytes").arg(stride));
    for (int row = 0; row < rect.height(); row += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, rect.height() - row);
        checks.add(xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, rect.width(), rows, rect.x(),
                                         rect.y() + row, 0, format.depth, std::uint32_t(stride * rows),
                                         reinterpret_cast<const std::uint8_t*>(pixels) + qsizetype(stride) * row),
                   QStringLiteral("the picture could not be drawn"));
    }
    xcb_free_gc(c, gc);
    // Waits for the drawing to succeed before the root window is touched, so a failure up to here
    // leaves the old background in place.
    if (const QString failure = checks.firstFailure(); !failure.isEmpty()) throw fail(failure);

    // Naming the pixmap in both properties tells the next setter that it may free it, by the same
    // rule that is applied to the previous one below.
    for (const xcb_atom_t atom : {session.rootPixmapAtom, session.esetrootAtom}) {
        checks.add(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, screen->root, atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap),
                   QStringLiteral("the root window's properties could not be set"));
    }
    checks.add(xcb_change_window_attributes_checked(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap),
               QStringLiteral("the root window's background could not be set"));
    // Changing the background attribute repaints nothing by itself. A width and height of zero
    // reach to the window's far edges, so the whole root window is redrawn.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);

    // Whoever set both properties to one pixmap left it behind with
    // RetainPermanent and expects the next setter to free it with its client.
    // A pixmap named by _XROOTPMAP_ID alone may belong to a running program.
    if (previousGeometry && previous.esetroot == previous.rootPixmap && !ownsResource(c, *previous.rootPixmap) &&
        !ownsResource(session.c(), *previous.rootPixmap))
        xcb_kill_client(c, *previous.rootPixmap);

    // The pixmap outlives this connection, and this program.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // Waiting for these results also sends the unchecked requests queued above and has the server
    // handle them before the connection closes.
    if (const QString failure = checks.firstFailure(); !failure.isEmpty()) throw fail(failure);
    // xcb_request_check returns no error on a broken connection, so an empty failure proves
    // nothing until this is asked as well.
    if (xcb_connection_has_error(c)) throw fail(QStringLiteral("the X server closed the connection"));
    return pixmap;
}

// Points of the monitor where the new pixmap must show the picture: the
// corners, and a grid across it.
std::vector<QPoint> samplePoints(QSize size)
{
    std::vector<QPoint> points{{0, 0}, {size.width() - 1, 0}, {0, size.height() - 1}, {size.width() - 1, size.height() - 1}};
    // One, three and five sixths are the centres of a three by three grid. On 1920x1080 they are x
    // 320, 960, 1600 and y 180, 540, 900, which makes 13 points with the corners. A very small
    // monitor may repeat points, but none falls outside it.
    for (int i : {1, 3, 5}) {
        for (int j : {1, 3, 5}) points.emplace_back(size.width() * i / 6, size.height() * j / 6);
    }
    return points;
}

// Proves the background is in place: _XROOTPMAP_ID names the new pixmap and
// its pixels in the monitor's rectangle are the picture's.
void verifyBackground(const X11RootWindowBackend::Session& session, const QString& connector, const QString& filePath,
                      QRect rect, std::uint32_t pixmap, const QImage& expected)
{
    // Asked on the session's connection after the setter's has closed, so the reads below also
    // show that the pixmap outlived its client. A missing property compares as different from any
    // id.
    const auto named = session.pixmapProperty(session.rootPixmapAtom);
    if (named != pixmap) {
        throw DesktopBackendError(
            QStringLiteral("The desktop background of %1 did not change: the root window's _XROOTPMAP_ID names %2 "
                           "instead of the new pixmap %3.")
                .arg(connector, named ? QStringLiteral("pixmap %1").arg(hexId(*named)) : QStringLiteral("no pixmap"),
                     hexId(pixmap)));
    }
    const PixelFormat& format = session.format;
    const std::vector<QPoint> points = samplePoints(rect.size());
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const QPoint& p : points) {
        // All requests go out before the first reply is awaited, so the points cost about one
        // round trip together. Pixmap coordinates are the screen's, hence the monitor's offset.
        cookies.push_back(xcb_get_image(session.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, std::int16_t(rect.x() + p.x()),
                                        std::int16_t(rect.y() + p.y()), 1, 1, ~0u));
    }
    // Channels of fewer than 8 bits cannot give back every value exactly.
    const int tolerance = 2 + (256 >> format.channelBits());
    QString mismatch;
    for (std::size_t i = 0; i < points.size(); ++i) {
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(session.c(), cookies[i], nullptr));
        // The remaining replies are still fetched after a mismatch, because xcb would otherwise
        // keep them for the life of the session's connection. The exception waits until after the
        // loop for the same reason.
        if (!mismatch.isEmpty()) continue;
        // A shorter answer would make load read past its end.
        if (!reply || xcb_get_image_data_length(reply.get()) < format.bytesPerPixel()) {
            mismatch = QStringLiteral("The new desktop background of %1 (pixmap %2) cannot be read back.")
                           .arg(connector, hexId(pixmap));
            continue;
        }
        const QRgb shown = format.decode(format.load(xcb_get_image_data(reply.get())));
        const QRgb wanted = expected.pixel(points[i]);
        if (std::abs(qRed(shown) - qRed(wanted)) > tolerance || std::abs(qGreen(shown) - qGreen(wanted)) > tolerance ||
            std::abs(qBlue(shown) - qBlue(wanted)) > tolerance) {
            mismatch = QStringLiteral("The desktop background of %1 does not show %2: at (%3, %4) it shows %5 instead of %6.")
                           .arg(connector, filePath)
                           .arg(rect.x() + points[i].x())
                           .arg(rect.y() + points[i].y())
                           .arg(colourText(shown), colourText(wanted));
        }
    }
    if (!mismatch.isEmpty()) throw DesktopBackendError(mismatch);
}

}  // namespace

X11RootWindowBackend::X11RootWindowBackend() : X11RootWindowBackend(Options{}) {}

// Does not connect yet: session() does so on first use, and an unreachable server is reported
// there.
X11RootWindowBackend::X11RootWindowBackend(Options options) : options_(std::move(options)) {}

// Defaulted here, where Session is a complete type and can be destroyed.
X11RootWindowBackend::~X11RootWindowBackend() = default;

QString X11RootWindowBackend::name() const
{
    return QStringLiteral("X11 root window");
}

// One monitor can be set alone, since installBackground carries the others' pixels over into the
// new pixmap.
DesktopBackend::Scope X11RootWindowBackend::scope() const
{
    return Scope::perScreen;
}

// Returns the live session or builds a new one when there is none or its connection has broken.
// The reference is good only until a later call replaces the session, so setPicture does not keep
// it across its co_await.
X11RootWindowBackend::Session& X11RootWindowBackend::session()
{
    if (session_ && !xcb_connection_has_error(session_->c())) return *session_;
    session_.reset();
    const QByteArray& name = options_.displayName;
    int screenNumber = 0;
    auto session = std::make_unique<Session>();
    // Also fills screenNumber with the screen the display name asks for, such as 1 for ":0.1".
    session->connection.reset(xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber));
    if (xcb_connection_has_error(session->c()))
        throw DesktopBackendError(QStringLiteral("There is no connection to the X server %1.").arg(displayText(name)));
    session->screen = screenOf(session->c(), screenNumber);
    if (!session->screen)
        throw DesktopBackendError(QStringLiteral("The X server %1 has no screen %2.").arg(displayText(name)).arg(screenNumber));
    const auto format = pixelFormatOf(xcb_get_setup(session->c()), session->screen);
    if (!format) {
        throw DesktopBackendError(QStringLiteral("The X server %1 has a root window of depth %2 that pictures cannot be drawn on.")
                                      .arg(displayText(name))
                                      .arg(session->screen->root_depth));
    }
    session->format = *format;
    session->rootPixmapAtom = internAtom(session->c(), "_XROOTPMAP_ID");
    session->esetrootAtom = internAtom(session->c(), "ESETROOT_PMAP_ID");
    session->recordAtom = internAtom(session->c(), "_ZARN_ROOT_PICTURES");
    session->utf8Atom = internAtom(session->c(), "UTF8_STRING");
    if (!session->rootPixmapAtom || !session->esetrootAtom || !session->recordAtom || !session->utf8Atom)
        throw DesktopBackendError(QStringLiteral("The X server %1 stopped answering.").arg(displayText(name)));
    // Stored only when complete: an exception above leaves no session, and the next call starts
    // afresh.
    session_ = std::move(session);
    return *session_;
}

QCoro::Task<DesktopPicture> X11RootWindowBackend::currentPicture(DesktopScreen screen)
{
    const Session& s = session();
    const PictureRecord record = s.record();
    const auto shown = s.pixmapProperty(s.rootPixmapAtom);
    // Another setter has replaced what we recorded: the file is unknown.
    if (!shown || *shown != record.pixmap) co_return DesktopPicture{};
    const auto it = record.screens.find(screen.connector);
    // The connector alone is not enough. After a change of resolution or place, the recorded
    // picture no longer fills this monitor, so the file counts as unknown.
    if (it == record.screens.end() || it->second.geometry != screen.geometry) co_return DesktopPicture{};
    co_return DesktopPicture{it->second.path, {}};
}

QCoro::Task<> X11RootWindowBackend::setPicture(DesktopScreen screen, QString filePath, DesktopPicture current)
{
    Q_UNUSED(current);  // the root window has no options of its own: every picture fills its monitor
    requireAbsolutePath(filePath);
    const QRect rect = screen.geometry;
    // The lambda confines the session reference to this block and copies out the format, because
    // another call may replace the session while the worker runs. Checking the rectangle here also
    // spares the decoding when it cannot be drawn.
    const PixelFormat format = [&] {
        const Session& s = session();
        if (rect.isEmpty() || !s.rootRect().contains(rect)) {
            throw DesktopBackendError(QStringLiteral("The screen %1 (%2x%3 at %4,%5) lies outside the X screen of %6x%7.")
                                          .arg(screen.connector)
                                          .arg(rect.width())
                                          .arg(rect.height())
                                          .arg(rect.x())
                                          .arg(rect.y())
                                          .arg(s.rootRect().width())
                                          .arg(s.rootRect().height()));
        }
        return s.format;
    }();

    // Kept out of the co_await expression: g++ 12 destroys temporaries there twice.
    QCoro::Task<SharedPicture> preparing =
        runOnWorker([filePath, size = rect.size(), format, previous = session().lastPicture] {
            return preparePicture(filePath, size, format, previous);
        });
    const SharedPicture prepared = co_await std::move(preparing);
    // Must come first, since an unreadable picture has its `error` set too.
    if (prepared->unreadable) throw UnreadablePictureError(prepared->error);
    if (!prepared->error.isEmpty()) throw DesktopBackendError(prepared->error);

    // From here on, no suspension: the X requests run in one go.
    Session& s = session();
    // Kept even if the check below throws: preparePicture compares size and format itself before
    // it reuses a picture.
    s.lastPicture = prepared;
    if (s.format != format || !s.rootRect().contains(rect))
        throw DesktopBackendError(QStringLiteral("The X server changed while the picture for %1 was prepared.").arg(screen.connector),
                                  QStringLiteral("The X server changed while the picture was prepared."));
    // Both properties and the record are read before installBackground, which overwrites the
    // properties.
    const PreviousBackground previous{s.pixmapProperty(s.rootPixmapAtom), s.pixmapProperty(s.esetrootAtom)};
    const PictureRecord previousRecord = s.record();
    const std::uint32_t pixmap =
        installBackground(s, options_.displayName, screen.connector, rect, prepared->data(), previous);
    // Runs once the new background is in place but before it is checked, so whatever it changes is
    // what verifyBackground sees.
    if (options_.beforeReadBack) options_.beforeReadBack(pixmap);
    verifyBackground(s, screen.connector, filePath, rect, pixmap, prepared->image);

    // Written only after the check has passed. If verifyBackground throws, the old record stays,
    // and it normally names a pixmap the root window no longer names, so currentPicture reports
    // the file as unknown.
    PictureRecord record;
    record.pixmap = pixmap;
    // The other entries hold only if they described the very pixmap that was copied; if another
    // program has set the background since, they are left out.
    if (previous.rootPixmap && previousRecord.pixmap == *previous.rootPixmap) record.screens = previousRecord.screens;
    // Drops each entry whose area the new picture has painted over, even in part, such as one for
    // the same place under another connector name.
    std::erase_if(record.screens, [&](const auto& entry) { return entry.second.geometry.intersects(rect); });
    record.screens[screen.connector] = {filePath, rect};
    s.writeRecord(record);
}

std::unique_ptr<DesktopBackend> makeX11RootWindowBackend()
{
    return std::make_unique<X11RootWindowBackend>();
}

// Uses the DISPLAY of the given environment. If that is empty, the connection falls back to this
// process's own variable.
std::unique_ptr<DesktopBackend> makeX11RootWindowBackend(const QProcessEnvironment& environment)
{
    return std::make_unique<X11RootWindowBackend>(
        X11RootWindowBackend::Options{.displayName = environment.value(QStringLiteral("DISPLAY")).toLocal8Bit(), .beforeReadBack = {}});
}

}  // namespace Platform

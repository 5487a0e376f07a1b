/*
 * Checks that ImageUtils::downsample shrinks image files to a pixel size derived from a point size
 * and a scale, and gives nothing for input it cannot use. Two-colour pictures are generated in
 * memory, encoded, and written once to a temporary folder before the data-driven tests read them
 * back by file URL. Since one half is red and the other blue, a few sampled pixels show whether
 * the picture was turned as its orientation tag asks.
 */
#include "ZarnKit/ImageUtils.h"

#include "tests/support/GuardedTestMain.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using ZarnKit::ImageUtils;

namespace {

// Left half red, right half blue, as stored in the file.
QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Only the first width / 2 pixels turn red, so an odd width leaves the extra column blue.
        // qRgb sets alpha to 255, which Format_RGB32 expects.
        std::fill(line, line + width / 2, qRgb(255, 0, 0));
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// An EXIF APP1 segment holding only the orientation tag (0x0112, one SHORT),
// in big-endian TIFF form, inserted right after the JPEG's start-of-image.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    // The explicit lengths matter here and below: without them QByteArray would stop at the first
    // zero byte.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);            // header, IFD0 at offset 8
    tiff += QByteArray("\x00\x01", 2);                            // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);    // tag, SHORT, count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    // A SHORT fills only the first two bytes of the entry's four-byte value field.
    tiff += QByteArray("\x00\x00", 2);                            // value padding
    tiff += QByteArray("\x00\x00\x00\x00", 4);                    // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34.
    const int length = payload.size() + 2;
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    // The first two bytes of the JPEG are its start-of-image marker, which must stay in front.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The thresholds leave room for the colour shifts of lossy JPEG encoding and of scaling.
bool isRed(QRgb pixel) { return qRed(pixel) > 200 && qBlue(pixel) < 60; }
bool isBlue(QRgb pixel) { return qBlue(pixel) > 200 && qRed(pixel) < 60; }

}  // namespace

class ImageUtilsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QByteArray photo = encoded(twoColourImage(4000, 3000), "JPG");
        write(QStringLiteral("photo.jpg"), photo);
        // Orientation 6 means the stored left edge is shown at the top, so the red half ends up
        // above the blue one.
        write(QStringLiteral("rotated.jpg"), withExifOrientation(photo, 6));
        write(QStringLiteral("small.jpg"), encoded(twoColourImage(300, 200), "JPG"));
        write(QStringLiteral("tall.png"), encoded(twoColourImage(500, 1000), "PNG"));
        // Begins as a real JPEG, unlike text.jpg, but zeros replace everything after the first 200
        // bytes.
        write(QStringLiteral("broken.jpg"), photo.left(200) + QByteArray(5000, '\x00'));
        write(QStringLiteral("text.jpg"), "not an image");
    }

    void downsample_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSizeF>("pointSize");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("expectedSize");
        QTest::addColumn<bool>("redOnTop");  // otherwise red on the left
        // The longer side of the point size times the scale bounds the longer side of the result:
        // 200 * 2 = 400, so 4000x3000 becomes 400x300.
        QTest::newRow("photo") << "photo.jpg" << QSizeF(200, 100) << 2.0 << QSize(400, 300) << false;
        QTest::newRow("orientation tag applied") << "rotated.jpg" << QSizeF(200, 100) << 2.0 << QSize(300, 400) << true;
        // The height is the longer side here: 250 * 1 bounds the width, and 187.5 rounds to 188.
        QTest::newRow("taller point size") << "photo.jpg" << QSizeF(50, 250) << 1.0 << QSize(250, 188) << false;
        // 100.3 * 2 = 200.6 is cut to 200, not rounded to 201.
        QTest::newRow("fractional pixel size") << "photo.jpg" << QSizeF(100.3, 10) << 2.0 << QSize(200, 150) << false;
        // The bound of 400 exceeds the picture's 300, so the size stays as it is.
        QTest::newRow("never enlarged") << "small.jpg" << QSizeF(200, 100) << 2.0 << QSize(300, 200) << false;
        QTest::newRow("other formats") << "tall.png" << QSizeF(100, 100) << 2.0 << QSize(100, 200) << false;
    }

    void downsample()
    {
        QFETCH(QString, file);
        QFETCH(QSizeF, pointSize);
        QFETCH(double, scale);
        QFETCH(QSize, expectedSize);
        QFETCH(bool, redOnTop);
        const auto image = ImageUtils::downsample(url(file), pointSize, scale);
        QVERIFY(image);
        QCOMPARE(image->size(), expectedSize);
        // Equal sizes mean a device pixel ratio of 1: the scale adds pixels but is not recorded in
        // the image.
        QCOMPARE(image->deviceIndependentSize(), QSizeF(expectedSize));
        const int w = image->width();
        const int h = image->height();
        if (redOnTop) {
            // Samples lie in the middle of each half, well away from the blurred border between
            // the colours.
            QVERIFY(isRed(image->pixel(w / 2, h / 4)));
            QVERIFY(isBlue(image->pixel(w / 2, 3 * h / 4)));
        } else {
            QVERIFY(isRed(image->pixel(w / 4, h / 2)));
            QVERIFY(isBlue(image->pixel(3 * w / 4, h / 2)));
        }
    }

    void nothingForWhatCannotBeDecoded_data()
    {
        QTest::addColumn<QUrl>("fileUrl");
        QTest::addColumn<QSizeF>("pointSize");
        QTest::newRow("missing file") << url(QStringLiteral("missing.jpg")) << QSizeF(100, 100);
        QTest::newRow("not an image") << url(QStringLiteral("text.jpg")) << QSizeF(100, 100);
        QTest::newRow("truncated data") << url(QStringLiteral("broken.jpg")) << QSizeF(100, 100);
        QTest::newRow("not a file URL") << QUrl(QStringLiteral("https://example.com/a.jpg")) << QSizeF(100, 100);
        QTest::newRow("empty size") << url(QStringLiteral("photo.jpg")) << QSizeF(0, 0);
        QTest::newRow("not a number") << url(QStringLiteral("photo.jpg")) << QSizeF(qQNaN(), qQNaN());
    }

    void nothingForWhatCannotBeDecoded()
    {
        QFETCH(QUrl, fileUrl);
        QFETCH(QSizeF, pointSize);
        QVERIFY(!ImageUtils::downsample(fileUrl, pointSize, 2.0));
    }

private:
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(dir_.filePath(name)); }

    void write(const QString& name, const QByteArray& bytes)
    {
        // The file is flushed and closed when it goes out of scope, so its content is complete
        // before a test reads it.
        QFile file(dir_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir_;
};

ZARN_TEST_GUILESS_MAIN(ImageUtilsTest)
#include "tst_ImageUtils.moc"

// What the picture check reads from a picture's first bytes and header.
#include "Platform/PictureLimits.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/PictureBytes.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

using Platform::checkPicture;

namespace {
QByteArray progressiveJpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The option has to be set before write(), which encodes the whole picture in one go.
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}
}  // namespace

// Each slot runs once for each row of its _data twin. The three pairs go from the header alone,
// through a full decode, to the tighter limit on wallpapers.
class PictureLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void pictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");  // empty: refused
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("problem");

        QTest::newRow("JPEG") << ZarnTest::pictureBytes({64, 48}, Qt::red, "JPEG") << QByteArray("jpeg") << QSize(64, 48) << "";
        QTest::newRow("PNG") << ZarnTest::pictureBytes({5, 7}, Qt::red, "PNG") << QByteArray("png") << QSize(5, 7) << "";
        QTest::newRow("BMP") << ZarnTest::pictureBytes({4, 4}, Qt::red, "BMP") << QByteArray("bmp") << QSize(4, 4) << "";
        // The rows below patch this one GIF. Its bytes 0 to 5 hold the signature and version,
        // bytes 6 to 9 the logical screen's width and height, each 16 bits with the low byte
        // first: C8 00 96 00 gives 200 x 150. The patches with zero bytes pass their length, as
        // the text would otherwise end at the first zero.
        const QByteArray gif = ZarnTest::pictureBytes({64, 48}, Qt::red, "GIF");
        QTest::newRow("GIF") << gif << QByteArray("gif") << QSize(64, 48) << "";
        QTest::newRow("GIF87a") << QByteArray(gif).replace(0, 6, "GIF87a") << QByteArray("gif") << QSize(64, 48) << "";
        // The decoder draws a GIF's frames onto its logical screen.
        QTest::newRow("GIF whose screen is larger than its frame")
            << QByteArray(gif).replace(6, 4, QByteArray("\xC8\0\x96\0", 4)) << QByteArray("gif") << QSize(200, 150) << "";
        QTest::newRow("GIF whose screen passes the limit")
            << QByteArray(gif).replace(6, 4, QByteArray("\xFF\xFF\xFF\xFF", 4)) << QByteArray() << QSize()
            << "it declares 65535 x 65535 pixels, more than 16384 x 16384";
        QTest::newRow("largest side at the limit, PNG header")
            << ZarnTest::pngHeader({16384, 16384}) << QByteArray("png") << QSize(16384, 16384) << "";
        QTest::newRow("one pixel more than the limit")
            << ZarnTest::pngHeader({16384, 16385}) << QByteArray() << QSize()
            << "it declares 16384 x 16385 pixels, more than 16384 x 16384";
        // The limit counts pixels, not sides: 65536 x 16 is 1,048,576 pixels, far under the
        // 268,435,456 of 16384 x 16384, though one side is four times 16384.
        QTest::newRow("wide and flat within the limit")
            << ZarnTest::pngHeader({65536, 16}) << QByteArray("png") << QSize(65536, 16) << "";
        QTest::newRow("HTML") << QByteArray("<!DOCTYPE html><html></html>") << QByteArray() << QSize()
                              << "its bytes are not a known picture format";
        QTest::newRow("a picture format this program does not keep (PPM)")
            << ZarnTest::pictureBytes({4, 4}, Qt::red, "PPM") << QByteArray() << QSize() << "its bytes are not a known picture format";
        QTest::newRow("RIFF that is no WebP") << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) << QByteArray() << QSize()
                                               << "its bytes are not a known picture format";
        // The signature is enough to name the format, so the problem speaks of a png header and
        // not of an unknown format.
        QTest::newRow("a PNG signature alone") << QByteArray("\x89PNG\r\n\x1A\n", 8) << QByteArray() << QSize()
                                                << "its png header cannot be read";
        QTest::newRow("empty") << QByteArray() << QByteArray() << QSize() << "its bytes are not a known picture format";
    }

    // The check reads only the header and leaves the device where it was.
    void pictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QString, problem);
        // The buffer works on bytes itself, not on a copy, so bytes must outlive it.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Platform::PictureCheck check = checkPicture(buffer);
        QCOMPARE(check.problem, problem);
        // A refused picture carries no header, which the rows write as an empty format and an
        // invalid size.
        QCOMPARE(check.header ? check.header->format : QByteArray(), format);
        QCOMPARE(check.header ? check.header->size : QSize(), size);
        QCOMPARE(buffer.pos(), 0);
    }

    // A header that reads is not enough: every pixel must decode.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");  // empty: it decodes

        QByteArray junk(1024 * 1024, Qt::Uninitialized);
        // The values run from 0 to 250, so the junk never holds the byte FF that starts every JPEG
        // marker: a decoder finds no end marker in it.
        for (qsizetype i = 0; i < junk.size(); ++i) junk[i] = char(i % 251);
        const QByteArray jpeg = ZarnTest::pictureBytes({640, 480}, Qt::red, "JPEG");
        const QString undecodable = QStringLiteral("its pixels do not decode");
        QTest::newRow("JPEG") << jpeg << "";
        QTest::newRow("JPEG with bytes after its end") << jpeg + junk << "";
        QTest::newRow("PNG") << ZarnTest::pictureBytes({640, 480}, Qt::red, "PNG") << "";
        QTest::newRow("GIF") << ZarnTest::pictureBytes({64, 48}, Qt::red, "GIF") << "";
        QTest::newRow("larger than the decode, both sides") << ZarnTest::pictureBytes({3000, 2000}, Qt::red, "JPEG") << "";
        QTest::newRow("wide and flat") << ZarnTest::pictureBytes({4000, 2}, Qt::red, "PNG") << "";
        // 16000 x 16000 is 256,000,000 pixels, just within the pixel limit, so the header passes
        // and the refusal has to come from the decode.
        QTest::newRow("16000 x 16000 PNG header over junk") << ZarnTest::pngHeader({16000, 16000}, 1 << 20) + junk << undecodable;
        QTest::newRow("16000 x 16000 JPEG header over junk") << ZarnTest::jpegHeader({16000, 16000}) + junk << undecodable;
        QTest::newRow("JPEG header over junk") << ZarnTest::jpegHeader({64, 48}) + junk << undecodable;
        // Multiplying first matters: 2 / 3 alone is 0 in integers and would leave no bytes at all.
        QTest::newRow("JPEG cut short") << jpeg.left(jpeg.size() * 2 / 3) << undecodable;
        // The decoder makes up the missing rows and finds the end it expects.
        QTest::newRow("JPEG cut short, then its end marker") << jpeg.left(jpeg.size() * 2 / 3) + "\xFF\xD9" << undecodable;
        QTest::newRow("16000 x 16000 JPEG with the scan data of 16 x 16")
            << ZarnTest::jpegWithShortScan({16000, 16000}) << undecodable;
        QTest::newRow("progressive JPEG") << progressiveJpeg({640, 480}) << "";
        const QByteArray png = ZarnTest::pictureBytes({640, 480}, Qt::red, "PNG");
        QTest::newRow("PNG cut short") << png.left(png.size() * 2 / 3) << undecodable;
        // Bytes that fail the header check keep its message; the decode does not replace it with
        // its own.
        QTest::newRow("HTML") << QByteArray("<!DOCTYPE html><html></html>") << "its bytes are not a known picture format";
    }

    // What a wallpaper may take decoded at full size, from its header alone.
    void wallpapers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // QtTest wants the exact column type, so each row starts its product with a qint64.
        QTest::addColumn<qint64>("decodedBytes");
        QTest::addColumn<QString>("problem");  // empty: it passes

        QTest::newRow("8K UHD") << ZarnTest::pngHeader({7680, 4320}) << qint64(7680) * 4320 * 4 << "";
        // 8192 x 4096 x 4 is 134,217,728 bytes, exactly 128 MiB: the limit itself still passes.
        QTest::newRow("8192 x 4096: the limit") << ZarnTest::pngHeader({8192, 4096}) << Platform::kLargestDecodedWallpaper << "";
        // One more row of pixels adds 32,768 bytes. The message rounds up to 129 MiB, since 128
        // MiB would read as no more than the limit.
        QTest::newRow("8192 x 4097 PNG") << ZarnTest::pngHeader({8192, 4097}) << qint64(8192) * 4097 * 4
                                         << "its 8192 x 4097 pixels take 129 MiB decoded, more than 128 MiB";
        QTest::newRow("8192 x 4097 JPEG") << ZarnTest::jpegHeader({8192, 4097}) << qint64(8192) * 4097 * 4
                                          << "its 8192 x 4097 pixels take 129 MiB decoded, more than 128 MiB";
        QTest::newRow("9000 x 9000 JPEG") << ZarnTest::jpegHeader({9000, 9000}) << qint64(9000) * 9000 * 4
                                          << "its 9000 x 9000 pixels take 309 MiB decoded, more than 128 MiB";
        // Qt decodes 16 bits a sample into eight bytes a pixel.
        QTest::newRow("16-bit PNG") << ZarnTest::pngHeader({4096, 4097}, 0, 16) << qint64(4096) * 4097 * 8
                                    << "its 4096 x 4097 pixels take 129 MiB decoded, more than 128 MiB";
        QTest::newRow("small JPEG") << ZarnTest::pictureBytes({64, 48}, Qt::red, "JPEG") << qint64(64) * 48 * 4 << "";
    }

    void wallpapers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, decodedBytes);
        QFETCH(QString, problem);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Platform::PictureCheck picture = checkPicture(buffer);
        // Rows too large for a wallpaper must still pass as pictures, as the two limits are
        // separate. This also guards the use of header on the next line.
        QVERIFY(picture);
        QCOMPARE(picture.header->decodedBytes, decodedBytes);
        QCOMPARE(Platform::checkWallpaper(buffer).problem, problem);
        QCOMPARE(buffer.pos(), 0);
        // Only refused rows go on to the decode, because several passing ones are bare headers
        // without pixels to decode. Getting the same message here shows that the size is judged
        // first: the 8192 x 4097 header is refused for its 129 MiB, not for pixels that do not
        // decode.
        if (!problem.isEmpty()) QCOMPARE(Platform::verifyWallpaper(buffer).problem, problem);
    }

    // The decode leaves the device where it was, like the header check.
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Platform::PictureCheck check = Platform::verifyPicture(buffer);
        QCOMPARE(check.problem, problem);
        // The check converts to true exactly when its problem is empty, so a caller may test
        // either.
        QCOMPARE(bool(check), problem.isEmpty());
        QCOMPARE(buffer.pos(), 0);
    }
};

ZARN_TEST_GUILESS_MAIN(PictureLimitsTest)
#include "tst_PictureLimits.moc"

// What the picture check reads from a picture's first bytes and header.
#include "Platform/PictureLimits.h"

#include "tests/support/PictureBytes.h"

#include <QBuffer>
#include <QtTest>

using Platform::checkPicture;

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
        QTest::newRow("largest side at the limit, PNG header")
            << ZarnTest::pngHeader({16384, 16384}) << QByteArray("png") << QSize(16384, 16384) << "";
        QTest::newRow("one pixel more than the limit")
            << ZarnTest::pngHeader({16384, 16385}) << QByteArray() << QSize()
            << "it declares 16384 x 16385 pixels, more than 16384 x 16384";
        QTest::newRow("wide and flat within the limit")
            << ZarnTest::pngHeader({65536, 16}) << QByteArray("png") << QSize(65536, 16) << "";
        QTest::newRow("HTML") << QByteArray("<!DOCTYPE html><html></html>") << QByteArray() << QSize()
                              << "its bytes are not a known picture format";
        QTest::newRow("a picture format this program does not keep (PPM)")
            << ZarnTest::pictureBytes({4, 4}, Qt::red, "PPM") << QByteArray() << QSize() << "its bytes are not a known picture format";
        QTest::newRow("RIFF that is no WebP") << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) << QByteArray() << QSize()
                                               << "its bytes are not a known picture format";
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
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Platform::PictureCheck check = checkPicture(buffer);
        QCOMPARE(check.problem, problem);
        QCOMPARE(check.header ? check.header->format : QByteArray(), format);
        QCOMPARE(check.header ? check.header->size : QSize(), size);
        QCOMPARE(buffer.pos(), 0);
    }
};

QTEST_GUILESS_MAIN(PictureLimitsTest)
#include "tst_PictureLimits.moc"

// A line of the random history under the offscreen platform: its text lines
// and where its thumbnail comes from (a real file in the wallpaper cache of a
// fresh home, the local catalogue server's image over http, or nothing).
#include "Zarn/Settings/DateStyleText.h"
#include "Zarn/Settings/WallpaperHistoryRow.h"

#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Zarn::WallpaperHistoryRow;

namespace {

// Only the arguments a test cares about need to be given; the defaults describe a random, manual
// change that no display refused. The date is fixed at 08:05 on 1 March 2025, while the id is new
// on each call, so two calls with equal arguments still give different entries.
WallpaperHistoryEntry entry(qint64 wallpaperID, QString imageUrl, std::optional<WallpaperSource> source = WallpaperSource::random,
                            WallpaperChangeTrigger trigger = WallpaperChangeTrigger::manual, qint64 failed = 0)
{
    return WallpaperHistoryEntry(QUuid::createUuid(), Platform::Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(8, 5))),
                                 source, trigger, wallpaperID, std::move(imageUrl), QStringLiteral("All Displays"), failed);
}

// Texts come in the order findChildren() returns the labels, and textLines() relies on that order
// for its indexes. isHidden() is used because the rows here are never shown: isVisible() would be
// false for every label. Labels without text are skipped, so they don't count as lines.
QStringList visibleTexts(const WallpaperHistoryRow& row)
{
    QStringList texts;
    for (const QLabel* label : row.findChildren<QLabel*>())
        if (!label->text().isEmpty() && !label->isHidden()) texts << label->text();
    return texts;
}

// The colour at the middle of an image, device pixel ratio aside.
QColor middleOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

}  // namespace

// Qt Test runs initTestCase() once, then init() before each test and each data row. A row starts
// its thumbnail load while it is being constructed, so files, faults and pipeline spies must be in
// place before the row is made, and the result is read only after thumbnailFinished. Each loading
// test has its own wallpaper id, which keeps its requests and pictures apart from those of the
// others.
class tst_WallpaperHistoryRow : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    // Declared after environment_, so it is destroyed first, while the environment still exists.
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;

    // Dereferences server_, so it can be used only once initTestCase() has run.
    QString imageAddress(qint64 id) const { return ZarnTesting::imageURL(server_->serverURL(), id, QSize(640, 400)); }
    // Counts the requests since the last init(). The match is by prefix, so id 10 would also count
    // /images/101; the ids used here all have three digits and can't overlap that way.
    qsizetype imageRequests(qint64 id) const
    {
        qsizetype count = 0;
        for (const auto& recorded : server_->requests())
            if (recorded.request.path.startsWith(QStringLiteral("/images/%1").arg(id))) ++count;
        return count;
    }

private slots:
    void initTestCase()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(QByteArrayLiteral("row-test-secret-0123456789abcdef"));
        server_->start();
    }

    // Without this a request count would include earlier tests, and the 404 set by
    // thumbnailThatFailsToLoad() would also hit the tests after it.
    void init()
    {
        server_->clearRequests();
        server_->clearFaults();
    }

    void textLines_data()
    {
        QTest::addColumn<std::optional<WallpaperSource>>("source");
        QTest::addColumn<WallpaperChangeTrigger>("trigger");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<QString>("titleStart");
        // An empty text here means that no failure line may be visible.
        QTest::addColumn<QString>("failureLine");
        QTest::newRow("random, manual, all displays took it")
            << std::optional(WallpaperSource::random) << WallpaperChangeTrigger::manual << qint64(0)
            << QStringLiteral("Random \u00B7 Manual \u00B7 ") << QString();
        QTest::newRow("today, automatic, two failed")
            << std::optional(WallpaperSource::today) << WallpaperChangeTrigger::automatic << qint64(2)
            << QStringLiteral("Today \u00B7 Automatic \u00B7 ") << QStringLiteral("Failed on 2 display(s).");
        QTest::newRow("no source, one failed") << std::optional<WallpaperSource>() << WallpaperChangeTrigger::manual << qint64(1)
                                               << QStringLiteral("Selected Wallpaper \u00B7 Manual \u00B7 ")
                                               << QStringLiteral("Failed on 1 display(s).");
    }

    void textLines()
    {
        QFETCH(std::optional<WallpaperSource>, source);
        QFETCH(WallpaperChangeTrigger, trigger);
        QFETCH(qint64, failed);
        QFETCH(QString, titleStart);
        QFETCH(QString, failureLine);

        WallpaperHistoryRow row(entry(4711, QStringLiteral("not a url"), source, trigger, failed), false, false, {});
        const QStringList texts = visibleTexts(row);
        // Title and wallpaper id make two texts; the failure line is the third, present only when
        // failed is above zero.
        QCOMPARE(texts.size(), failureLine.isEmpty() ? 2 : 3);
        using Style = Zarn::DateStyleText::Style;
        // The expected date goes through the same formatter as the row's, so the check doesn't
        // depend on the locale of the machine.
        QCOMPARE(texts.at(0), titleStart + Zarn::DateStyleText::format(row.entry().date(), Style::abbreviated, Style::shortened));
        QCOMPARE(texts.at(1), QStringLiteral("Wallpaper ID: 4711"));
        if (!failureLine.isEmpty()) {
            const auto* failure = row.findChild<QLabel*>(QStringLiteral("failure"));
            QCOMPARE(failure->text(), failureLine);
            QCOMPARE(failure->palette().color(QPalette::WindowText), QColor(Qt::red));
        }
        // Covers hidden labels too. A QLabel left on its default format guesses whether its text
        // is rich text and could render markup found in the data.
        for (const QLabel* label : row.findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The downloaded file is shown; the address it came from is never asked.
    void thumbnailFromTheCachedFile()
    {
        const qint64 id = 101;
        const QString address = imageAddress(id);
        // The file must lie exactly where the cache would put it, under the name derived from this
        // id and this address; with another address the row would not find it.
        const QString file = WallpaperDownloadService::cacheDirectoryURL().toLocalFile() + QLatin1Char('/') +
                             WallpaperDownloadService::cacheFileName(id, QUrl(address));
        QImage green(300, 200, QImage::Format_RGB32);
        green.fill(QColor(0, 200, 0));
        QVERIFY(green.save(file, "PNG"));

        WallpaperHistoryRow row(entry(id, address), false, false, {});
        QCOMPARE(WallpaperHistoryRow::thumbnailURL(row.entry()), QUrl::fromLocalFile(file));
        // Connecting after construction is early enough, because the load reports back through the
        // event loop, which first runs in wait().
        QSignalSpy finished(&row, &WallpaperHistoryRow::thumbnailFinished);
        QVERIFY(finished.wait());
        QVERIFY(!row.thumbnail().isNull());
        // The source is 300 by 200, yet the thumbnail is a 44 point square. The device independent
        // size keeps the check valid at any screen scale.
        QCOMPARE(row.thumbnail().deviceIndependentSize().toSize(), QSize(44, 44));
        QCOMPARE(middleOf(row.thumbnail()), QColor(0, 200, 0));
        QCOMPARE(imageRequests(id), 0);
    }

    void thumbnailFromTheServer()
    {
        const qint64 id = 102;
        WallpaperHistoryRow row(entry(id, imageAddress(id)), false, false, {});
        // True before the event loop has run, so the load was begun by the constructor.
        QVERIFY(row.isLoadingThumbnail());
        QSignalSpy finished(&row, &WallpaperHistoryRow::thumbnailFinished);
        QVERIFY(finished.wait());
        QVERIFY(!row.thumbnail().isNull());
        QCOMPARE(row.thumbnail().deviceIndependentSize().toSize(), QSize(44, 44));
        QCOMPARE(imageRequests(id), 1);
    }

    // A failing address leaves the placeholder and reports nothing.
    void thumbnailThatFailsToLoad()
    {
        const qint64 id = 103;
        server_->setFault(QStringLiteral("*"), ZarnTesting::CatalogueFault::withStatus(404));
        WallpaperHistoryRow row(entry(id, imageAddress(id)), false, false, {});
        QSignalSpy finished(&row, &WallpaperHistoryRow::thumbnailFinished);
        // The signal also marks the end of a failed load; otherwise this wait would time out.
        QVERIFY(finished.wait());
        QVERIFY(row.thumbnail().isNull());
        QVERIFY(!row.isLoadingThumbnail());
    }

    // Each row breaks one condition: a scheme that is not http, an http address without a host,
    // text that is no address, or nothing at all.
    void nothingToLoad_data()
    {
        QTest::addColumn<QString>("imageUrl");
        // A picture that exists, so that reading a file: address would show it.
        const QString local = environment_->root() + QStringLiteral("/outside-the-cache.png");
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(local, "PNG");
        QTest::newRow("file address outside the cache") << QUrl::fromLocalFile(local).toString();
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/images/1.jpg");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        QTest::newRow("no host") << QStringLiteral("http:///images/1.jpg");
        QTest::newRow("not a url") << QStringLiteral("::not a url::");
        QTest::newRow("empty") << QString();
    }

    void nothingToLoad()
    {
        QFETCH(QString, imageUrl);
        WallpaperHistoryRow row(entry(104, imageUrl), false, false, {});
        QCOMPARE(WallpaperHistoryRow::thumbnailURL(row.entry()), std::nullopt);
        // Checked without any wait: the address is turned down during construction and no load is
        // begun.
        QVERIFY(!row.isLoadingThumbnail());
        QVERIFY(row.thumbnail().isNull());
    }

    // A row closed while its image is on the way is not written to when it arrives.
    void rowClosedWhileLoading()
    {
        const qint64 id = 105;
        // The spy sits on the shared pipeline because the row, and any signal of its own, is gone
        // by the time the reply arrives.
        QSignalSpy retrievals(&ZarnKit::ImagePipeline::shared(), &ZarnKit::ImagePipeline::retrievalFinished);
        auto* row = new WallpaperHistoryRow(entry(id, imageAddress(id)), false, false, {});
        QVERIFY(row->isLoadingThumbnail());
        delete row;
        // Deleting the row does not stop the retrieval; it still finishes, and that is the moment
        // a write to the deleted row could happen.
        QVERIFY(retrievals.wait());
        QCOMPARE(retrievals.at(0).at(1).toBool(), true);
        QCoreApplication::processEvents();  // the coroutine resumed on the finished reply and left
    }
};

ZARN_TEST_MAIN(tst_WallpaperHistoryRow)
#include "tst_WallpaperHistoryRow.moc"

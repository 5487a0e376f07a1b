// The tag library's model against the local catalogue server's tags and the
// real object cache in this test's temporary folders, and the random tag
// button under the offscreen platform.
#include "Zarn/Library/LibraryViewModel.h"
#include "Zarn/Library/RandomTagButton.h"

#include "ZarnKit/API/HTTPError.h"

#include "BrowseRoutes.h"
#include "CatalogueServer.h"

#include "Platform/AppPaths.h"
#include "Platform/Await.h"
#include "Platform/Json.h"
#include "Platform/ObjectCache.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace Zarn;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;

namespace {
// Runs LibraryViewModel against a local server and checks what one load leaves behind: the
// sections, the loading and error state, the log lines and the cache entry. A test either takes
// the server's own catalogue or sets a fault that replaces the answer, then waits for refresh() or
// loadFromCache() to finish. The server fixture and the log capture are made once and reset before
// each test. The cache folder is not cleared there, so tests that depend on its state empty it
// themselves. The last three tests leave the model aside and click and measure the random tag
// button.
const QString kTagsPath = QStringLiteral("/v3/tags");
// Log messages are filtered by this name, so the exact lists compared below are not disturbed by
// lines from other sources.
const QString kLogFile = QStringLiteral("LibraryViewModel");

// The ids and cell counts of the sections: "tag_3(2)".
QStringList summary(const QList<LibrarySection>& sections)
{
    QStringList lines;
    for (const LibrarySection& section : sections) lines << QStringLiteral("%1(%2)").arg(section.id).arg(section.wallpapers.size());
    return lines;
}

// Without a video the key is left out altogether, not set to null. The "tag without previews" row
// uses both forms in one tag.
QJsonObject preview(qint64 id, bool withVideo = false)
{
    QJsonObject wallpaper{{"id", id}, {"mediumThumbnail", QStringLiteral("http://fixture/m/%1").arg(id)}};
    if (withVideo) wallpaper.insert("livePhotoVideo", QStringLiteral("http://fixture/v/%1").arg(id));
    return wallpaper;
}

QJsonObject tag(qint64 id, QJsonArray previews)
{
    return {{"id", id},
            {"name", QStringLiteral("Tag %1").arg(id)},
            {"smallThumbnail", QStringLiteral("http://fixture/s/%1").arg(id)},
            {"previewWallpapers", previews}};
}

// Returns the bytes that are served, so a test can parse the same bytes again and compare them
// with what was cached.
QByteArray tagPage(QJsonArray tags, bool hasMore)
{
    return QJsonDocument(QJsonObject{{"tags", tags}, {"hasMore", hasMore}}).toJson(QJsonDocument::Compact);
}

// Reads the entry straight from the cache under the model's key. This shows what was written
// without going through the model's own reading code.
QJsonValue storedEntry()
{
    return Platform::waitFor(ZarnKit::DefaultCache<QJsonValue>().object(LibraryViewModel::kCacheKey));
}
}  // namespace

class LibraryViewModelTest : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is constructed before the fixture and the log capture and destroyed
    // after them.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    QStringList lines(LogFlag flag) const { return log_->messages(flag, kLogFile); }
    void removeCacheFiles() { QDir(Platform::AppPaths::cachesFolder()).removeRecursively(); }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
    }

    // The log is cleared after the fixture's reset, so lines written during the reset do not reach
    // the exact comparisons in the tests.
    void init()
    {
        fixture_->reset();
        log_->clear();
    }

    void cacheReadBeforeAnyLoad()
    {
        // An entry left by an earlier run would be found and no warning logged, so the files go
        // before the model reads.
        removeCacheFiles();
        LibraryViewModel model;
        QSignalSpy loading(&model, &LibraryViewModel::isLoadingChanged);
        Platform::waitFor(model.loadFromCache());
        // A missing entry counts as a warning, not an error, and leaves the sections empty.
        QCOMPARE(lines(LogFlag::warning), QStringList{"Couldn't load tags from cache: notFound"});
        QVERIFY(model.sections().isEmpty());
        // Reading the cache does not touch the loading flag, which belongs to the network load.
        QCOMPARE(loading.count(), 0);
    }

    void sectionsFromCatalogueTags()
    {
        LibraryViewModel model;
        Platform::waitFor(model.refresh());

        const auto requests = server().requests(kTagsPath);
        QCOMPARE(requests.size(), 1);
        // Scheme and authority are stripped so that the comparison covers just the path and the
        // query and does not depend on where the test server listens.
        QCOMPARE(requests.front().request.url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority),
                 QStringLiteral("/v3/tags?count=50&page=1&previewCount=10"));

        const QList<ZarnTesting::CatalogueTag> tags = ZarnTesting::catalogueTags(server().catalogue());
        QVERIFY(!tags.isEmpty());
        // The 50 is the count asked for in the query: a catalogue of 60 tags would give 50
        // sections, one of 8 would give 8.
        QCOMPARE(model.sections().size(), std::min<qsizetype>(tags.size(), 50));
        for (qsizetype i = 0; i < model.sections().size(); ++i) {
            const LibrarySection& section = model.sections().at(i);
            // Section ids come from the tag's id. The catalogue numbers its tags from 1 in order,
            // so index 0 is "tag_1"; the answers test uses ids with gaps.
            QCOMPARE(section.id, QStringLiteral("tag_%1").arg(i + 1));
            QCOMPARE(section.tag.id, i + 1);
            QCOMPARE(section.tag.name, tags.at(i).name);
            // At most 10 cells a section, matching previewCount in the query; a tag with three
            // previews has three cells.
            QCOMPARE(section.wallpapers.size(), std::min<qsizetype>(section.tag.previewWallpapers.size(), 10));
            for (qsizetype j = 0; j < section.wallpapers.size(); ++j) {
                const WallpaperLibraryItem& cell = section.wallpapers.at(j);
                QCOMPARE(cell.wallpaper, section.tag.previewWallpapers.at(j));
                QCOMPARE(cell.id, cell.wallpaper.id);
                QCOMPARE(cell.imageURL, cell.wallpaper.mediumThumbnail);
            }
        }
        QCOMPARE(lines(LogFlag::info), QStringList{QStringLiteral("Loaded %1 tags").arg(model.sections().size())});
        QVERIFY(!model.isLoading());
        QVERIFY(!model.error());

        // The whole answer is stored; a new model rebuilds the same sections from it.
        LibraryViewModel reader;
        Platform::waitFor(reader.loadFromCache());
        // Compares whole sections and not just their number, so anything lost on the way through
        // the cache shows up here.
        QCOMPARE(reader.sections(), model.sections());
        // The refresh above has already logged its own info line, so the cache read's line is the
        // last one and not the only one.
        QCOMPARE(lines(LogFlag::info).last(), QStringLiteral("Loaded %1 tags from cache").arg(model.sections().size()));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // An empty answer is a success: no sections, and the log says 0 tags.
        QTest::newRow("no tags") << tagPage({}, false) << QStringList{};
        // Ids 4 and 9 sit at positions 0 and 1, so an id taken from the position would fail. The
        // tag with no previews still gets a section, with 0 cells.
        QTest::newRow("tag without previews")
            << tagPage({tag(4, {}), tag(9, {preview(90, true), preview(91)})}, false) << QStringList{"tag_4(0)", "tag_9(2)"};
        QTest::newRow("more pages") << tagPage({tag(2, {preview(20)})}, true) << QStringList{"tag_2(1)"};
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // The body replaces the catalogue's answer for this path, so the expected sections follow
        // from the row alone.
        server().setFault(kTagsPath, CatalogueFault::withBody(body));
        LibraryViewModel model;
        Platform::waitFor(model.refresh());
        QCOMPARE(summary(model.sections()), expected);
        QCOMPARE(lines(LogFlag::info), QStringList{QStringLiteral("Loaded %1 tags").arg(expected.size())});
        // Only page 1, whatever `hasMore` says.
        QCOMPARE(server().requests(kTagsPath).size(), 1);
        // Stored whole, in the response's own form.
        QCOMPARE(storedEntry(), Platform::Json::parseValue(body));
    }

    void failureAfterSuccessKeepsSections()
    {
        LibraryViewModel model;
        QSignalSpy errorChanged(&model, &LibraryViewModel::errorChanged);
        Platform::waitFor(model.refresh());
        // A copy, taken before the failing load, so that it stays as it was whatever the model
        // does next.
        const QList<LibrarySection> shown = model.sections();
        QVERIFY(!shown.isEmpty());
        // Drops the first load's info line; the empty lists checked below then speak for the
        // failed load alone.
        log_->clear();

        server().setFault(kTagsPath, CatalogueFault::withStatus(404));
        Platform::waitFor(model.refresh());
        QCOMPARE(model.sections(), shown);
        // The model keeps the failure as an exception pointer, so its type can be checked only by
        // throwing it again.
        QVERIFY_THROWS_EXCEPTION(ZarnKit::HTTPError, std::rethrow_exception(model.error()));
        QVERIFY(!model.isLoading());
        QVERIFY(lines(LogFlag::error).isEmpty());
        QVERIFY(lines(LogFlag::info).isEmpty());
        // One change so far: the successful load had no error to set or clear and emitted nothing.
        QCOMPARE(errorChanged.count(), 1);

        // The next load clears the error as it starts.
        server().clearFaults();
        // A QCoro task runs up to its first suspension before the call returns. The cleared error
        // and the loading flag can thus be checked at once, while the answer is still outstanding.
        QCoro::Task<> next = model.refresh();
        QVERIFY(!model.error());
        QVERIFY(model.isLoading());
        // The load has to finish before the model goes out of scope. The count of two afterwards
        // is one change for setting the error and one for clearing it.
        Platform::waitFor(std::move(next));
        QCOMPARE(errorChanged.count(), 2);
    }

    void cacheWriteFailureKeepsSections()
    {
        removeCacheFiles();
        const QString folder = Platform::AppPaths::cachesFolder() + QStringLiteral("/zarn/");
        // Puts a folder where the entry's file belongs, and something inside it so that it is not
        // empty. The file cannot be written over it, which makes the cache write fail without
        // touching permissions.
        QVERIFY(QDir().mkpath(folder + Platform::ObjectCache::HybridStorage::fileName(LibraryViewModel::kCacheKey) +
                              QStringLiteral("/blocker")));
        LibraryViewModel model;
        Platform::waitFor(model.refresh());
        // Removed before the checks, because a failing check returns from the test and would leave
        // the blocker for the tests that follow.
        removeCacheFiles();
        QVERIFY(!model.sections().isEmpty());
        const QStringList errors = lines(LogFlag::error);
        QCOMPARE(errors.size(), 1);
        // The sections are there although the write failed: a cache failure costs a log line, not
        // the loaded tags. Just the start of the line is compared.
        QVERIFY2(errors.first().startsWith(QStringLiteral("Couldn't cache tags: writeFailed")), qPrintable(errors.first()));
        QVERIFY(!model.isLoading());
    }

    void pageFlagsAreThePages()
    {
        LibraryViewModel model;
        QSignalSpy presented(&model, &LibraryViewModel::isSearchPresentedChanged);
        model.setIsSearchPresented(true);
        model.setIsSearchPresented(true);
        model.setHasLoaded(true);
        Platform::waitFor(model.refresh());
        // Setting the same value again emits nothing, so two calls make one signal, and the
        // refresh leaves both flags alone.
        QCOMPARE(presented.count(), 1);
        QVERIFY(model.isSearchPresented());
        QVERIFY(model.hasLoaded());
    }

    void randomButtonRunsItsAction()
    {
        int taps = 0;
        RandomTagButton button([&taps] { ++taps; });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(taps, 1);
        // Anywhere on the button, the image included.
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.imageLabel()->geometry().center());
        QCOMPARE(taps, 2);
    }

    void randomButtonWithoutAction()
    {
        RandomTagButton button;
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // With no action given, a click is still an ordinary button click: the signal fires and
        // nothing is called.
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(clicked.count(), 1);
    }

    void randomButtonLabel()
    {
        RandomTagButton button;
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(button.textLabel()->text(), QStringLiteral("Random"));
        QCOMPARE(button.textLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!button.imageLabel()->pixmap().isNull());
        QCOMPARE(button.imageLabel()->size(), QSize(16, 16));
        // Device-independent size, so the check holds on a scaled screen, where a 32-pixel image
        // at ratio 2 counts as 16.
        QVERIFY(button.imageLabel()->pixmap().deviceIndependentSize().width() <= 16);
        QVERIFY(button.imageLabel()->pixmap().deviceIndependentSize().height() <= 16);
        // Image, 4 points, text; padded 10 at the sides and 2 above and below.
        QCOMPARE(button.imageLabel()->geometry().left(), 10);
        // QRect::right() is the last column inside the rectangle, hence the 1. The image spans
        // columns 10 to 25, so the text starts at 25 + 1 + 4 = 30.
        QCOMPARE(button.textLabel()->geometry().left(), button.imageLabel()->geometry().right() + 1 + 4);
        QCOMPARE(button.width(), button.textLabel()->geometry().right() + 1 + 10);
        QCOMPARE(button.imageLabel()->geometry().center().y(), button.textLabel()->geometry().center().y());
        // The taller of image and text decides: a text 14 high gives 16 + 4 = 20, one 19 high
        // gives 23.
        QCOMPARE(button.height(), std::max(16, button.textLabel()->sizeHint().height()) + 4);
    }
};

ZARN_TEST_MAIN(LibraryViewModelTest)
#include "tst_LibraryViewModel.moc"

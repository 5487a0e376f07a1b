// The shortcut actions of the running zarn, called with gdbus on a session bus
// of the test's own, against the local catalogue server and its analytics
// collector.
#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"
#include "JpegImage.h"

#include "tests/support/AnalyticsResource.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <utime.h>
#include <memory>

using ZarnTesting::CatalogueFault;

namespace {
// The server and the zarn process are both given these same bytes, the process through
// ZARN_PUBLIC_API_SECRET, so a change here reaches both sides.
const QByteArray kSecret = QByteArrayLiteral("Pz8rT2wQ6nY1uE5iO9aS3dF7gH4jK0lM");
// Serves twice: as the size a downloaded image must decode to, and as the input that regenerates
// the expected JPEG bytes for comparison.
const QSize kFullSize(2560, 1440);
const QString kInterface = QStringLiteral("com.tavelorn.zarn.Shortcuts");

// What one gdbus call printed.
struct Answer {
    // Stays -1 when gdbus neither finished in time nor ended normally, a value that fails the
    // tests expecting 0 as well as those expecting 1.
    int exitCode = -1;
    QString path;         // of the result, on success
    QString contentType;
    QString errors;       // standard error
};

// Turns a started gdbus into an Answer. The 60 second wait is shorter than the 120 seconds gdbus
// itself is given, so a hanging call ends here first, with the default Answer and its empty
// strings.
Answer answerOf(QProcess& gdbus)
{
    Answer answer;
    // The catalogue server lives in this process: keep its event loop running while gdbus waits.
    if (!QTest::qWaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, 60000)) return answer;
    answer.exitCode = gdbus.exitStatus() == QProcess::NormalExit ? gdbus.exitCode() : -1;
    answer.errors = QString::fromUtf8(gdbus.readAllStandardError());
    // gdbus prints the reply as a tuple in GVariant text form, such as ('/c/ab/1003.jpg',
    // 'image/jpeg'), which gives the path and the content type as the two captures. Any other
    // output, including that of a failed call, leaves both strings empty.
    static const QRegularExpression reply(QStringLiteral("^\\('([^']*)', '([^']*)'\\)$"));
    const auto match = reply.match(QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed());
    if (match.hasMatch()) {
        answer.path = match.captured(1);
        answer.contentType = match.captured(2);
    }
    return answer;
}

// An unreadable file gives the same empty array as an empty one; the callers notice because they
// compare the bytes with real JPEG content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

// One zarn process, bus and catalogue server are set up once and shared by all the tests, so
// results and events of earlier tests are still around in later ones. The tests therefore compare
// against counts taken beforehand, look at the newest event, or clear the recorded requests first.
class ZarnShortcutActionsTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the process goes before the server, the bus and
    // the environment whose addresses and folders it was started with.
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<ZarnTest::PrivateBus> bus_;
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;
    QProcess zarn_;

    QString resultsFolder() const { return environment_->cacheHome() + QStringLiteral("/zarn/shortcuts"); }

    // Starts gdbus calling `method` of the shortcut actions with `arguments`.
    std::unique_ptr<QProcess> startCall(const QString& method, const QStringList& arguments = {})
    {
        // The process is returned while still running, which lets a test have several calls open
        // at once. The caller keeps the pointer alive until answerOf has read the output.
        // Arguments are passed on as they are, so they must already be in the text form gdbus
        // parses.
        auto gdbus = std::make_unique<QProcess>();
        // Starting from the system environment keeps PATH, by which gdbus is found; just the bus
        // address is replaced, so that --session means the test's bus.
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
        gdbus->setProcessEnvironment(variables);
        gdbus->start(QStringLiteral("gdbus"),
                     QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                 QStringLiteral("com.tavelorn.zarn"), QStringLiteral("--object-path"),
                                 QStringLiteral("/com/tavelorn/zarn"), QStringLiteral("--timeout"), QStringLiteral("120"),
                                 QStringLiteral("--method"), kInterface + QLatin1Char('.') + method} +
                         arguments);
        return gdbus;
    }

    Answer call(const QString& method, const QStringList& arguments = {})
    {
        const auto gdbus = startCall(method, arguments);
        return answerOf(*gdbus);
    }

    // The collector's events of one name, waiting until there are `count`.
    QList<QJsonObject> eventsNamed(const QString& name, qsizetype count)
    {
        // The poll below refills this list through a reference, so after the wait it holds what
        // the last attempt found.
        QList<QJsonObject> found;
        // Each poll reads the whole collection again. Without the clear, one event seen in two
        // polls would count as two.
        const auto enough = [&] {
            found.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(*server_))
                if (event.value(QStringLiteral("name")).toString() == name) found.append(event.value(QStringLiteral("params")).toObject());
            // More events than asked for are fine, since earlier tests may have caused some;
            // callers look at the last one.
            return found.size() >= count;
        };
        // A timeout is a warning and not a failure here, so callers must check that the list is
        // not empty before they take its last element.
        if (!QTest::qWaitFor(enough, 20000)) qWarning() << "only" << found.size() << "events" << name;
        return found;
    }

    // Checks what successful answers have in common. A failed check returns from this function and
    // marks the running test as failed, but the calling test continues with its next statement.
    void verifyResult(const Answer& answer, const QString& fileName)
    {
        QVERIFY2(answer.exitCode == 0, qPrintable(answer.errors));
        QCOMPARE(answer.contentType, QStringLiteral("image/jpeg"));
        const QFileInfo file(answer.path);
        QCOMPARE(file.fileName(), fileName);
        // Dropping the last path section leaves the parent of the file's folder:
        // /c/zarn/shortcuts/ab becomes /c/zarn/shortcuts. The result must thus lie exactly one
        // folder below the results folder, not directly in it.
        QCOMPARE(file.dir().absolutePath().section(QLatin1Char('/'), 0, -2), resultsFolder());
        QVERIFY(file.isFile());
    }

private slots:
    void initTestCase()
    {
        // The order matters: the bus address, the server's origin and the resources folder all go
        // into the environment of the process, so they must exist before it starts.
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        bus_ = std::make_unique<ZarnTest::PrivateBus>();
        QVERIFY2(bus_->isRunning(), qPrintable(bus_->failure()));
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(kSecret);
        const QString origin = server_->start().toString();
        const QString resources = environment_->root() + QStringLiteral("/resources");
        // Points zarn's analytics at a path of the same local server, which is where eventsNamed
        // finds the events.
        QVERIFY(ZarnTest::installAnalyticsResource(resources, origin + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));

        QProcessEnvironment variables = environment_->processEnvironment();
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), origin);
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        variables.insert(QStringLiteral("ZARN_RESOURCES_DIR"), resources);
        zarn_.setProcessEnvironment(variables);
        zarn_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ZarnTest::endWithTest(zarn_);
        zarn_.start(QStringLiteral(ZARN_EXECUTABLE));
        // The polling wait also runs this process's event loop, so the server can answer requests
        // zarn makes while starting. Calls made before this line appears could find no shortcut
        // actions on the bus.
        QTRY_VERIFY_WITH_TIMEOUT(environment_->zarnLog().contains(QStringLiteral("]: Started\n")), 30000);
    }

    void cleanupTestCase()
    {
        // zarn is a client of the bus, so it is stopped while the bus is still there.
        ZarnTest::stopProcess(zarn_);
        bus_.reset();
    }

    // Qt Test runs this before each test function and each data row, so a fault set by one test
    // does not reach the next.
    void init() { server_->clearFaults(); }

    void todaysActionAnswersAJpegFile()
    {
        const Answer answer = call(QStringLiteral("GetTodayWallpaper"));
        verifyResult(answer, QStringLiteral("1003.jpg"));
        const QByteArray bytes = fileBytes(answer.path);
        // A JPEG starts with the marker FF D8, followed by the FF of the next marker. The check
        // covers the stored bytes, as the decoding below would accept other formats too.
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
        QCOMPARE(QImage::fromData(bytes).size(), kFullSize);
        // Neither group nor others may read the result. Mode 0600 leaves nothing after the mask
        // and passes, while 0644 leaves both bits and fails.
        QCOMPARE(QFileInfo(answer.path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        const auto started = eventsNamed(QStringLiteral("wallpaper_shortcut_intent"), 1);
        QVERIFY(!started.isEmpty());
        // The event's parameters have a "name" of their own, the method called, apart from the
        // event name that eventsNamed filters by.
        QCOMPARE(started.back().value(QStringLiteral("name")).toString(), QStringLiteral("GetTodayWallpaper"));
    }

    void aMissingImageIsAnErrorAndAFailureEvent()
    {
        // Earlier tests may have left result folders, so the count before the call is the
        // reference; the same count afterwards shows that the failed call left no folder behind.
        const int folders = QDir(resultsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        // The fault covers the image address alone. The wallpaper's description is still served,
        // which is why the failure event can carry the id 1003.
        server_->setFault(QStringLiteral("/images/1003"),
                          CatalogueFault{.status = 404, .body = QByteArray("<html>Not Found</html>"), .contentType = "text/html"});
        const Answer answer = call(QStringLiteral("GetTodayWallpaper"));
        QCOMPARE(answer.exitCode, 1);
        QVERIFY2(answer.errors.contains(kInterface + QStringLiteral(".Error.DownloadFailed: Coudn't download the wallpaper. "
                                                                    "Please try again later.")),
                 qPrintable(answer.errors));
        const auto failures = eventsNamed(QStringLiteral("wallpaper_shortcut_intent_failed"), 1);
        QVERIFY(!failures.isEmpty());
        // Compares the whole object, so an additional parameter fails the test just as a missing
        // one does.
        QCOMPARE(failures.back(), (QJsonObject{{"name", "GetTodayWallpaper"}, {"reason", "downloadFailed"}, {"id", "1003"}}));
        QCOMPARE(QDir(resultsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), folders);
    }

    void theGivenWallpaperByItsTextForm_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fileName");  // "*.jpg": any wallpaper; empty: an error
        QTest::addColumn<QString>("randomQuery");  // what "/v3/wallpapers/random" received; null: no request
        QTest::addColumn<QString>("error");
        QTest::newRow("an id") << "1002" << "1002.jpg" << QString() << QString();
        // The literal "" becomes an empty but non-null QString, meaning one request without a
        // query. QString() is null and means that no request may arrive at all.
        QTest::newRow("random") << "random" << "*.jpg" << "" << QString();
        // The text after the first dot is the tag. The dotted row below shows that later dots
        // belong to it: random.a.b asks for tagName=a.b.
        QTest::newRow("random with a tag") << "random.Nature" << "*.jpg" << "tagName=Nature" << QString();
        // The server has no tag "a.b": its 404 comes back as the fetch's error.
        QTest::newRow("random with a dotted tag") << "random.a.b" << "" << "tagName=a.b" << kInterface + QStringLiteral(".Error.Failed");
        QTest::newRow("Today") << "Today" << "" << QString()
                               << kInterface + QStringLiteral(".Error.InvalidParameter: Invalid parameter: Today");
        QTest::newRow("favourites, none stored") << "favorites" << "" << QString()
                                                 << kInterface + QStringLiteral(".Error.MissingWallpaper: Coudn't fetch the wallpaper.");
    }

    void theGivenWallpaperByItsTextForm()
    {
        QFETCH(QString, id);
        QFETCH(QString, fileName);
        QFETCH(QString, randomQuery);
        QFETCH(QString, error);
        // Forgets the requests of earlier rows, so the count at the end belongs to this call
        // alone.
        server_->clearRequests();
        const Answer answer = call(QStringLiteral("GetWallpaper"), {id});
        if (!error.isEmpty()) {
            QCOMPARE(answer.exitCode, 1);
            QVERIFY2(answer.errors.contains(error), qPrintable(answer.errors));
        } else if (fileName.startsWith(QLatin1Char('*'))) {
            // Any wallpaper will do, so the answer's own name is passed in to satisfy the name
            // comparison and the other checks still apply. The next line then demands a numeric
            // name: 1002.jpg passes, random.jpg does not.
            verifyResult(answer, QFileInfo(answer.path).fileName());
            QVERIFY(QFileInfo(answer.path).fileName().contains(QRegularExpression(QStringLiteral("^[0-9]+\\.jpg$"))));
        } else {
            verifyResult(answer, fileName);
        }
        const auto requests = server_->requests(QStringLiteral("/v3/wallpapers/random"));
        // Holds for the error rows too: random.a.b must send exactly one request before it fails,
        // and Today none.
        QCOMPARE(requests.size(), randomQuery.isNull() ? 0 : 1);
        if (!randomQuery.isNull()) QCOMPARE(requests.front().request.query.toString(QUrl::FullyEncoded), randomQuery);
    }

    void theRandomActionTakesATagOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("randomQuery");  // null: an error
        QTest::addColumn<QString>("error");
        // The first argument is the boolean that chooses the favourites, the second a dictionary
        // of options in GVariant text form, where <'City'> is a string wrapped in a variant.
        QTest::newRow("no options") << QStringList{"false", "{}"} << "" << QString();
        QTest::newRow("a tag") << QStringList{"false", "{'tagName': <'City'>}"} << "tagName=City" << QString();
        // An empty tag is still sent, as "tagName=", unlike the missing tag of the first row,
        // which gives an empty query.
        QTest::newRow("an empty tag") << QStringList{"false", "{'tagName': <''>}"} << "tagName=" << QString();
        QTest::newRow("an unknown option") << QStringList{"false", "{'tag': <'City'>}"} << QString()
                                           << "org.freedesktop.DBus.Error.InvalidArgs";
        QTest::newRow("a tag that is no text") << QStringList{"false", "{'tagName': <7>}"} << QString()
                                               << "org.freedesktop.DBus.Error.InvalidArgs";
        // With the favourites chosen, the valid tag must not lead to a request for a random
        // wallpaper from the server.
        QTest::newRow("favourites, none stored") << QStringList{"true", "{'tagName': <'City'>}"} << QString()
                                                 << kInterface + QStringLiteral(".Error.MissingWallpaper");
    }

    void theRandomActionTakesATagOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, randomQuery);
        QFETCH(QString, error);
        server_->clearRequests();
        const Answer answer = call(QStringLiteral("GetRandomWallpaper"), arguments);
        if (!error.isEmpty()) {
            QCOMPARE(answer.exitCode, 1);
            QVERIFY2(answer.errors.contains(error), qPrintable(answer.errors));
        } else {
            verifyResult(answer, QFileInfo(answer.path).fileName());
        }
        const auto requests = server_->requests(QStringLiteral("/v3/wallpapers/random"));
        QCOMPARE(requests.size(), randomQuery.isNull() ? 0 : 1);
        if (!randomQuery.isNull()) QCOMPARE(requests.front().request.query.toString(QUrl::FullyEncoded), randomQuery);
    }

    void overlappingCallsAnswerTheirOwnImages()
    {
        // Both images are held back, so both calls are in flight together.
        for (const char* path : {"/images/1001", "/images/1002"})
            server_->setFault(QString::fromLatin1(path), CatalogueFault::delayed(std::chrono::milliseconds(500)));
        const auto first = startCall(QStringLiteral("GetWallpaper"), {QStringLiteral("1001")});
        const auto second = startCall(QStringLiteral("GetWallpaper"), {QStringLiteral("1002")});
        // Waiting for the first answer runs the event loop, so the server serves the second call
        // meanwhile. If the second has ended by then, its wait returns at once.
        const Answer a = answerOf(*first);
        const Answer b = answerOf(*second);
        verifyResult(a, QStringLiteral("1001.jpg"));
        verifyResult(b, QStringLiteral("1002.jpg"));
        QVERIFY(QFileInfo(a.path).dir() != QFileInfo(b.path).dir());
        // Comparing all bytes shows that neither call received the other's image under its own
        // file name.
        QCOMPARE(fileBytes(a.path), ZarnTesting::generateJpeg(1001, kFullSize));
        QCOMPARE(fileBytes(b.path), ZarnTesting::generateJpeg(1002, kFullSize));
    }

    void eachCallRemovesResultsOlderThanTenMinutes()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Ages in seconds on either side of the ten minute limit of 600: 660 must be removed and
        // 300 must stay.
        const QList<std::pair<QString, qint64>> folders{{QStringLiteral("stale"), 11 * 60}, {QStringLiteral("recent"), 5 * 60}};
        for (const auto& [name, age] : folders) {
            const QString folder = resultsFolder() + QLatin1Char('/') + name;
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/7.jpg"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            // The time is set after the file was created, because creating an entry updates the
            // modification time of its folder. The file itself keeps the current time, so it is
            // the folder's age that has to get "stale" removed.
            const qint64 when = now.addSecs(-age).toSecsSinceEpoch();
            const utimbuf times{.actime = when, .modtime = when};
            QCOMPARE(::utime(QFile::encodeName(folder).constData(), &times), 0);
        }
        const Answer answer = call(QStringLiteral("GetWallpaper"), {QStringLiteral("1002")});
        verifyResult(answer, QStringLiteral("1002.jpg"));
        QVERIFY(!QFileInfo::exists(resultsFolder() + QStringLiteral("/stale")));
        QVERIFY(QFileInfo::exists(resultsFolder() + QStringLiteral("/recent/7.jpg")));
        QVERIFY(QFileInfo::exists(answer.path));
    }
};

// No GUI application is needed, as QImage decodes without one. The moc include has to follow the
// class, because the generated code uses its definition.
ZARN_TEST_GUILESS_MAIN(ZarnShortcutActionsTest)
#include "tst_ZarnShortcutActions.moc"

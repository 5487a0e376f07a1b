// The shortcut actions in this process against the local catalogue server:
// the identifier's text form, the options, the errors' texts, the image step
// and the three handlers with their usage events (at the local collector).
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Intents/GetRandomWallpaperIntentHandler.h"
#include "ZarnKit/Intents/GetTodayWallpaperIntentHandler.h"
#include "ZarnKit/Intents/GetWallpaperIntentHandler.h"
#include "ZarnKit/Intents/GetWallpaperIntentId.h"
#include "ZarnKit/Intents/GetWallpaperIntentOptions.h"
#include "ZarnKit/Intents/IntentImageFile.h"
#include "ZarnKit/Intents/IntentsError.h"
#include "ZarnKit/JSONHelpers.h"

#include "ZarnPublicAPI/ZarnPublicAPIError.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"
#include "ImageRoutes.h"
#include "JpegImage.h"

#include "Platform/AnalyticsService.h"
#include "Platform/AppPaths.h"
#include "Platform/Await.h"
#include "Platform/RedirectLoop.h"

#include "tests/support/AnalyticsResource.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QUuid>

#include <QtTest>

#include <chrono>

using namespace ZarnKit;
using Properties = QMap<QString, QString>;
using ZarnTesting::CatalogueFault;

namespace {
using Id = GetWallpaperIntentId;
using Handler = IntentImageFile::Handler;

const QSize kImageSize(64, 48);
const QString kSentinel = QStringLiteral("test_sentinel");

struct Event {
    QString name;
    Properties params;
    friend bool operator==(const Event&, const Event&) = default;
};

QDebug operator<<(QDebug debug, const Event& event)
{
    return debug << event.name << event.params;
}

Event intent(const QString& name, Properties metadata = {})
{
    metadata.insert(QStringLiteral("name"), name);
    return {QStringLiteral("wallpaper_shortcut_intent"), metadata};
}

Event failed(const QString& name, const QString& reason, Properties metadata = {})
{
    metadata.insert(QStringLiteral("name"), name);
    metadata.insert(QStringLiteral("reason"), reason);
    return {QStringLiteral("wallpaper_shortcut_intent_failed"), metadata};
}

Properties fromFavorites(bool value) { return {{QStringLiteral("from_favorites"), value ? QStringLiteral("true") : QStringLiteral("false")}}; }

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The outcome of an action: its file, or the error it threw.
struct Outcome {
    std::optional<IntentFile> file;
    std::optional<IntentsError> error;
};

Outcome outcomeOf(QCoro::Task<IntentFile> task)
{
    try {
        return {Platform::waitFor(std::move(task)), std::nullopt};
    } catch (const IntentsError& error) {
        return {std::nullopt, error};
    }
}

// Files the downloads left in the caches folder itself.
QStringList leftDownloads()
{
    return QDir(Platform::AppPaths::cachesFolder()).entryList(QDir::Files | QDir::Hidden);
}
}  // namespace

Q_DECLARE_METATYPE(std::optional<GetWallpaperIntentId>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<GetWallpaperIntentOptions>)
Q_DECLARE_METATYPE(std::optional<CatalogueFault>)
Q_DECLARE_METATYPE(std::optional<IntentsError::Case>)
Q_DECLARE_METATYPE(std::optional<IntentsError>)
Q_DECLARE_METATYPE(Handler)
Q_DECLARE_METATYPE(Properties)
Q_DECLARE_METATYPE(QList<Event>)

class ShortcutActionsTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    QString image(qint64 id) { return ZarnTesting::imageURL(server().serverURL(), id, kImageSize); }

    // The usage events since the last reset, every one: a sentinel sent last
    // arrives after all of them.
    QList<Event> events()
    {
        const QString mark = QUuid::createUuid().toString();
        ZarnAnalytics::trackEvent(kSentinel, Properties{{QStringLiteral("mark"), mark}});
        QList<Event> result;
        const auto collect = [&] {
            result.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(server())) {
                Properties params;
                const QJsonObject object = event.value(QStringLiteral("params")).toObject();
                for (auto it = object.begin(); it != object.end(); ++it) params.insert(it.key(), it.value().toString());
                if (event.value(QStringLiteral("name")).toString() == kSentinel) {
                    if (params.value(QStringLiteral("mark")) == mark) return true;
                    continue;
                }
                result.append({event.value(QStringLiteral("name")).toString(), params});
            }
            return false;
        };
        if (!QTest::qWaitFor(collect, 20000)) qWarning() << "the sentinel event did not arrive";
        return result;
    }

    // Requests of the catalogue itself, not of the analytics collector.
    qsizetype catalogueRequests()
    {
        qsizetype count = 0;
        for (const auto& recorded : server().requests())
            if (recorded.request.path != QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)) ++count;
        return count;
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        QVERIFY(ZarnTest::installAnalyticsResource(environment_.root() + QStringLiteral("/resources"),
                                                   server().serverURL().toString() +
                                                       QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnAnalytics::setup();
        QVERIFY(Platform::AnalyticsService::shared().isConfigured());
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        events();  // every event of earlier cases has arrived
        fixture_->reset();
        log_->clear();
    }

    void theIdentifierReadsItsTextForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Id>>("id");  // none: invalidParameter with the text
        QTest::newRow("today") << "today" << std::optional(Id::today());
        QTest::newRow("random") << "random" << std::optional(Id::random());
        QTest::newRow("favorites") << "favorites" << std::optional(Id::favorites());
        QTest::newRow("42") << "42" << std::optional(Id::id(42));
        QTest::newRow("+42") << "+42" << std::optional(Id::id(42));
        QTest::newRow("-7") << "-7" << std::optional(Id::id(-7));
        QTest::newRow("the smallest integer") << "-9223372036854775808" << std::optional(Id::id(std::numeric_limits<qint64>::min()));
        QTest::newRow("the largest integer") << "9223372036854775807" << std::optional(Id::id(std::numeric_limits<qint64>::max()));
        QTest::newRow("random with a tag") << "random.Nature" << std::optional(Id::random(QStringLiteral("Nature")));
        QTest::newRow("a tag with a dot") << "random.a.b" << std::optional(Id::random(QStringLiteral("a.b")));
        QTest::newRow("an empty tag") << "random." << std::optional(Id::random(QString()));
        QTest::newRow("Today") << "Today" << std::optional<Id>();
        QTest::newRow("Random.x") << "Random.x" << std::optional<Id>();
        QTest::newRow("empty") << "" << std::optional<Id>();
        QTest::newRow("a lone plus") << "+" << std::optional<Id>();
        QTest::newRow("4x") << "4x" << std::optional<Id>();
        QTest::newRow("a blank before") << " 42" << std::optional<Id>();
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << std::optional<Id>();
        QTest::newRow("below 64 bits") << "-9223372036854775809" << std::optional<Id>();
        QTest::newRow("other decimal digits") << QStringLiteral("\u0664\u0662") << std::optional<Id>();
    }

    void theIdentifierReadsItsTextForm()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Id>, id);
        if (id) {
            QCOMPARE(Id::fromRaw(text), *id);
            return;
        }
        try {
            Id::fromRaw(text);
            QFAIL("no error");
        } catch (const IntentsError& error) {
            QCOMPARE(error, IntentsError::invalidParameter(text));
        }
    }

    // A caller's text comes back in the error short and on one line, with no
    // character that turns or hides the text around it.
    void aCallersTextIsQuotedShortAndEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        const QString truncated = QStringLiteral("...<truncated>");
        QTest::newRow("10 MB") << QString(10 * 1000 * 1000, 'x') << QString(64, 'x') + truncated;
        QTest::newRow("raw line breaks") << "4\r\nx\n" << "4\\r\\nx\\n";
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Egpj.exe") << "\\u{202E}gpj.exe";
        QTest::newRow("zero width, line separator") << QStringLiteral("a\u200Bb\u2028c") << "a\\u{200B}b\\u{2028}c";
        QTest::newRow("tab and NUL") << QStringLiteral("a\tb") + QChar(0) << "a\\u{0009}b\\u{0000}";
        QTest::newRow("tag character") << QString::fromUcs4(U"a\U000E0041") << "a\\u{E0041}";
        QTest::newRow("endless combining marks") << "a" + QString(100000, QChar(0x0301))
                                                 << "a" + QString(64 * 16 - 1, QChar(0x0301)) + truncated;
    }

    void aCallersTextIsQuotedShortAndEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        try {
            Id::fromRaw(text);
            QFAIL("no error");
        } catch (const IntentsError& error) {
            QCOMPARE(error.localizedDescription(), QStringLiteral("Invalid parameter: ") + quoted);
            QString inQuotes = quoted;
            inQuotes.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            QCOMPARE(error.describe(), QStringLiteral("invalidParameter(text: \"%1\")").arg(inQuotes));
        }
    }

    void theTextFormReadsBack_data()
    {
        QTest::addColumn<std::optional<Id>>("id");
        QTest::addColumn<QString>("raw");
        QTest::newRow("today") << std::optional(Id::today()) << "today";
        QTest::newRow("favorites") << std::optional(Id::favorites()) << "favorites";
        QTest::newRow("random") << std::optional(Id::random()) << "random";
        QTest::newRow("random with a tag") << std::optional(Id::random(QStringLiteral("nature"))) << "random.nature";
        QTest::newRow("random with a dotted tag") << std::optional(Id::random(QStringLiteral("a.b"))) << "random.a.b";
        QTest::newRow("an id") << std::optional(Id::id(7)) << "7";
        QTest::newRow("a negative id") << std::optional(Id::id(-7)) << "-7";
    }

    void theTextFormReadsBack()
    {
        QFETCH(std::optional<Id>, id);
        QFETCH(QString, raw);
        QCOMPARE(id->raw(), raw);
        QCOMPARE(Id::fromRaw(raw), *id);
    }

    void theOptionsDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<GetWallpaperIntentOptions>>("options");  // none: fails
        QTest::newRow("only the required keys") << QByteArray(R"({"blur":"x","placement":"home","other":1})")
                                                << std::optional(GetWallpaperIntentOptions{.blur = "x", .placement = "home"});
        QTest::newRow("everything") << QByteArray(R"({"id":"7","blur":"0","rect":{"x":1,"y":2,"w":3,"h":4,"z":0},"placement":"lock"})")
                                    << std::optional(GetWallpaperIntentOptions{.id = "7", .blur = "0", .rect = GetWallpaperIntentRect{1, 2, 3, 4}, .placement = "lock"});
        QTest::newRow("null id and rect") << QByteArray(R"({"id":null,"blur":"","rect":null,"placement":""})")
                                          << std::optional(GetWallpaperIntentOptions{});
        QTest::newRow("no placement") << QByteArray(R"({"blur":"x"})") << std::optional<GetWallpaperIntentOptions>();
        QTest::newRow("a blur number") << QByteArray(R"({"blur":1,"placement":"p"})") << std::optional<GetWallpaperIntentOptions>();
        QTest::newRow("a rect without h") << QByteArray(R"({"blur":"","placement":"","rect":{"x":1,"y":2,"w":3}})")
                                          << std::optional<GetWallpaperIntentOptions>();
        QTest::newRow("a fractional rect") << QByteArray(R"({"blur":"","placement":"","rect":{"x":1.5,"y":2,"w":3,"h":4}})")
                                           << std::optional<GetWallpaperIntentOptions>();
    }

    void theOptionsDecode()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<GetWallpaperIntentOptions>, options);
        if (!options) {
            QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<GetWallpaperIntentOptions>(json));
            return;
        }
        const auto decoded = fromJSONData<GetWallpaperIntentOptions>(json);
        QCOMPARE(decoded, *options);
        QCOMPARE(fromJSONData<GetWallpaperIntentOptions>(toJSONData(decoded)), decoded);
    }

    void absentOptionsAreLeftOut()
    {
        QCOMPARE(toJSONData(GetWallpaperIntentOptions{.blur = "b", .placement = "p"}), QByteArray(R"({"blur":"b","placement":"p"})"));
    }

    void theErrorsTexts_data()
    {
        QTest::addColumn<std::optional<IntentsError>>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("described");
        QTest::newRow("couldNotFetchWallpaper") << std::optional(IntentsError::couldNotFetchWallpaper("description: gone"))
            << "Coudn't fetch the wallpaper. Please try again later. Error: description: gone"
            << "couldNotFetchWallpaper(message: \"description: gone\")";
        QTest::newRow("invalidParameter") << std::optional(IntentsError::invalidParameter("4x")) << "Invalid parameter: 4x"
                                          << "invalidParameter(text: \"4x\")";
        QTest::newRow("a payload with a placeholder") << std::optional(IntentsError::invalidParameter("%1 \"%2\""))
                                                      << "Invalid parameter: %1 \"%2\"" << "invalidParameter(text: \"%1 \\\"%2\\\"\")";
        QTest::newRow("missingWallpaper") << std::optional(IntentsError::missingWallpaper())
                                          << "Coudn't fetch the wallpaper. Please try again later." << "missingWallpaper";
        QTest::newRow("downloadFailed") << std::optional(IntentsError::downloadFailed())
                                        << "Coudn't download the wallpaper. Please try again later." << "downloadFailed";
        QTest::newRow("incompatibleVersion")
            << std::optional(IntentsError::incompatibleVersion())
            << "The current shortcut is incompatible with the Zarn app. Please reinstall the helper shortcut from Zarn app and replace current one."
            << "incompatibleVersion";
    }

    void theErrorsTexts()
    {
        QFETCH(std::optional<IntentsError>, error);
        QFETCH(QString, text);
        QFETCH(QString, described);
        QCOMPARE(error->localizedDescription(), text);
        QCOMPARE(error->localizedStringResource(), text);
        QCOMPARE(error->describe(), described);
    }

    void theImageStep_data()
    {
        QTest::addColumn<Handler>("handler");
        QTest::addColumn<QString>("imageUrl");  // "<image>": the server's image 7
        QTest::addColumn<std::optional<QString>>("deviceImageUrl");
        QTest::addColumn<std::optional<CatalogueFault>>("imageFault");
        QTest::addColumn<std::optional<IntentsError::Case>>("error");
        QTest::addColumn<QList<Event>>("expectedEvents");
        const QString image = QStringLiteral("<image>");
        const auto none = std::optional<IntentsError::Case>();
        const auto noFault = std::optional<CatalogueFault>();
        const Properties random = fromFavorites(false);
        Properties randomWithId = random;
        randomWithId.insert(QStringLiteral("id"), QStringLiteral("7"));
        const Properties id{{QStringLiteral("id"), QStringLiteral("7")}};
        const QString name = QStringLiteral("N");

        QTest::newRow("no device address: the image address") << Handler::random << image << std::optional<QString>() << noFault << none << QList<Event>{};
        QTest::newRow("the device address first") << Handler::random << QStringLiteral("::") << std::optional(image) << noFault << none << QList<Event>{};
        QTest::newRow("a PNG is still 7.jpg")
            << Handler::today << image << std::optional<QString>()
            << std::optional(CatalogueFault{.body = pngBytes(), .contentType = "image/png"}) << none << QList<Event>{};
        QTest::newRow("an empty device address wins")
            << Handler::random << image << std::optional(QString()) << noFault
            << std::optional(IntentsError::Case::missingWallpaper) << QList<Event>{failed(name, "missingWallpaper", random)};
        QTest::newRow("an empty device address, today")
            << Handler::today << image << std::optional(QString()) << noFault
            << std::optional(IntentsError::Case::missingWallpaper) << QList<Event>{failed(name, "missingWallpaper", id)};
        QTest::newRow("a file address")
            << Handler::given << QStringLiteral("file:///etc/hostname") << std::optional<QString>() << noFault
            << std::optional(IntentsError::Case::missingWallpaper) << QList<Event>{failed(name, "missingWallpaper", id)};
        QTest::newRow("a 404 page")
            << Handler::random << image << std::optional<QString>()
            << std::optional(CatalogueFault{.status = 404, .body = QByteArray("<html>gone</html>"), .contentType = "text/html"})
            << std::optional(IntentsError::Case::downloadFailed) << QList<Event>{failed(name, "downloadFailed", randomWithId)};
        QTest::newRow("a page that is no image")
            << Handler::today << image << std::optional<QString>()
            << std::optional(CatalogueFault{.body = QByteArray("<html>hi</html>"), .contentType = "text/html"})
            << std::optional(IntentsError::Case::downloadFailed) << QList<Event>{failed(name, "downloadFailed", id)};
        QTest::newRow("an empty image")
            << Handler::given << image << std::optional<QString>() << std::optional(CatalogueFault::emptyBody())
            << std::optional(IntentsError::Case::downloadFailed) << QList<Event>{failed(name, "downloadFailed", id)};
        QTest::newRow("nobody listens")
            << Handler::random << ZarnTest::closedLoopbackOrigin() + QStringLiteral("/images/7?size=4x4") << std::optional<QString>() << noFault
            << std::optional(IntentsError::Case::downloadFailed) << QList<Event>{failed(name, "downloadFailed", randomWithId)};
    }

    void theImageStep()
    {
        QFETCH(Handler, handler);
        QFETCH(QString, imageUrl);
        QFETCH(std::optional<QString>, deviceImageUrl);
        QFETCH(std::optional<CatalogueFault>, imageFault);
        QFETCH(std::optional<IntentsError::Case>, error);
        QFETCH(QList<Event>, expectedEvents);
        const auto resolved = [&](const QString& text) { return text == QLatin1String("<image>") ? image(7) : text; };
        if (imageFault) server().setFault(QStringLiteral("/images/7"), *imageFault);

        Properties metadata;
        if (handler == Handler::random) metadata = fromFavorites(false);
        if (handler == Handler::given) metadata.insert(QStringLiteral("id"), QStringLiteral("7"));
        IntentImageFile step{.handler = handler,
                             .eventName = QStringLiteral("N"),
                             .metadata = metadata,
                             .wallpaperId = 7,
                             .imageUrl = resolved(imageUrl),
                             .deviceImageUrl = deviceImageUrl ? std::optional(resolved(*deviceImageUrl)) : std::optional<QString>()};
        const Outcome outcome = outcomeOf(IntentImageFile::run(step));
        QCOMPARE(outcome.error ? std::optional(outcome.error->kind()) : std::optional<IntentsError::Case>(), error);
        if (!error) {
            QCOMPARE(outcome.file->fileName, QStringLiteral("7.jpg"));
            QCOMPARE(outcome.file->contentType, QStringLiteral("image/jpeg"));
            QCOMPARE(outcome.file->data, imageFault ? *imageFault->body : ZarnTesting::generateJpeg(7, kImageSize));
        }
        QCOMPARE(events(), expectedEvents);
        QCOMPARE(leftDownloads(), QStringList());
    }

    // The picture behind a chain of redirects arrives; one hop too many fails
    // as a download that failed.
    void theImageStepFollowsRedirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("three redirects") << 3 << true;
        QTest::newRow("one more than allowed") << Platform::RedirectOptions::kMaximumRedirects + 1 << false;
    }

    void theImageStepFollowsRedirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        const QUrl first = server().setRedirectChain(hops, QUrl(image(7)));
        const IntentImageFile step{.handler = Handler::today, .eventName = QStringLiteral("N"), .wallpaperId = 7,
                                   .imageUrl = first.toString()};
        const Outcome outcome = outcomeOf(IntentImageFile::run(step));
        if (arrives) {
            QVERIFY(!outcome.error);
            QCOMPARE(outcome.file->data, ZarnTesting::generateJpeg(7, kImageSize));
        } else {
            QVERIFY(outcome.error);
            QCOMPARE(outcome.error->kind(), IntentsError::Case::downloadFailed);
        }
        QCOMPARE(leftDownloads(), QStringList());
    }

    void overlappingDownloadsKeepTheirOwnImages()
    {
        // Both answers are held back, so both downloads are in flight together.
        for (const qint64 id : {11, 12}) server().setFault(QStringLiteral("/images/%1").arg(id), CatalogueFault::delayed(std::chrono::milliseconds(300)));
        const auto stepFor = [&](qint64 id) {
            return IntentImageFile{.handler = Handler::today, .eventName = QStringLiteral("N"), .wallpaperId = id, .imageUrl = image(id)};
        };
        std::optional<IntentFile> first;
        std::optional<IntentFile> second;
        const auto run = [](IntentImageFile step, std::optional<IntentFile>& into) -> QCoro::Task<> {
            into = co_await IntentImageFile::run(std::move(step));
        };
        auto a = run(stepFor(11), first);
        auto b = run(stepFor(12), second);
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 20000);
        QCOMPARE(first->data, ZarnTesting::generateJpeg(11, kImageSize));
        QCOMPARE(second->data, ZarnTesting::generateJpeg(12, kImageSize));
        QCOMPARE(leftDownloads(), QStringList());
    }

    void todaysWallpaper()
    {
        const Outcome outcome = outcomeOf(GetTodayWallpaperIntentHandler().perform());
        QVERIFY(outcome.file);
        QCOMPARE(outcome.file->fileName, QStringLiteral("1003.jpg"));
        QVERIFY(outcome.file->data.startsWith("\xFF\xD8\xFF"));
        QCOMPARE(events(), QList<Event>{intent(QStringLiteral("GetTodayWallpaper"))});
    }

    void aFailedTodayFetchSaysWhy()
    {
        server().setFault(QStringLiteral("/v3/wallpapers/today"), CatalogueFault::withStatus(404));
        const Outcome outcome = outcomeOf(GetTodayWallpaperIntentHandler().perform());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), IntentsError::Case::couldNotFetchWallpaper);
        QCOMPARE(outcome.error->localizedDescription(),
                 QStringLiteral("Coudn't fetch the wallpaper. Please try again later. Error: description: The wallpaper service returned HTTP 404."));
        QCOMPARE(events(), (QList<Event>{intent(QStringLiteral("GetTodayWallpaper")),
                                         failed(QStringLiteral("GetTodayWallpaper"), QStringLiteral("missingWallpaper"))}));
    }

    void noFavouriteMeansNoRequest()
    {
        const Outcome outcome = outcomeOf(GetRandomWallpaperIntentHandler().perform(true, QStringLiteral("Nature")));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), IntentsError::Case::missingWallpaper);
        QCOMPARE(events(), (QList<Event>{intent(QStringLiteral("GetRandomWallpaper"), fromFavorites(true)),
                                         failed(QStringLiteral("GetRandomWallpaper"), QStringLiteral("missingWallpaper"), fromFavorites(true))}));
        QCOMPARE(catalogueRequests(), 0);
    }

    void aFailedRandomFetchPassesThrough()
    {
        server().setFault(QStringLiteral("/v3/wallpapers/random"), CatalogueFault::withStatus(404));
        QVERIFY_THROWS_EXCEPTION(ZarnPublicAPI::ZarnPublicAPIError,
                                 Platform::waitFor(GetRandomWallpaperIntentHandler().perform(false, std::nullopt)));
        QCOMPARE(events(), QList<Event>{intent(QStringLiteral("GetRandomWallpaper"), fromFavorites(false))});
    }

    void theGivenWallpaperAction_data()
    {
        QTest::addColumn<std::optional<Id>>("id");
        QTest::addColumn<QString>("fileName");  // empty: missingWallpaper; "*": any wallpaper
        QTest::addColumn<QList<Event>>("expectedEvents");
        // The record's answer, when it is not the catalogue's own.
        QTest::addColumn<std::optional<CatalogueFault>>("answer");
        // The start of the error line that says why, when one is due.
        QTest::addColumn<QString>("logged");
        const Properties known{{QStringLiteral("id"), QStringLiteral("1002")}};
        const Properties unknown{{QStringLiteral("id"), QStringLiteral("424242")}};
        const auto asServed = std::optional<CatalogueFault>();
        const QString line = QStringLiteral("Shortcut action GetWallpaper failed: ");
        QTest::newRow("today: only today's events") << std::optional(Id::today()) << "1003.jpg" << QList<Event>{intent("GetTodayWallpaper")} << asServed << "";
        QTest::newRow("random") << std::optional(Id::random()) << "*" << QList<Event>{intent("GetRandomWallpaper", fromFavorites(false))} << asServed << "";
        QTest::newRow("an id") << std::optional(Id::id(1002)) << "1002.jpg" << QList<Event>{intent("GetWallpaper", known)} << asServed << "";
        QTest::newRow("an id the server does not know")
            << std::optional(Id::id(424242)) << "" << QList<Event>{intent("GetWallpaper", unknown), failed("GetWallpaper", "missingWallpaper", unknown)}
            << asServed << line;
        QTest::newRow("an answer that is not JSON")
            << std::optional(Id::id(1002)) << "" << QList<Event>{intent("GetWallpaper", known), failed("GetWallpaper", "missingWallpaper", known)}
            << std::optional(CatalogueFault{.body = QByteArray("<html>busy</html>"), .contentType = "text/html"}) << line;
    }

    void theGivenWallpaperAction()
    {
        QFETCH(std::optional<Id>, id);
        QFETCH(QString, fileName);
        QFETCH(QList<Event>, expectedEvents);
        QFETCH(std::optional<CatalogueFault>, answer);
        QFETCH(QString, logged);
        if (answer) server().setFault(QStringLiteral("/v3/wallpapers/1002"), *answer);
        const Outcome outcome = outcomeOf(GetWallpaperIntentHandler().perform(*id, GetWallpaperIntentOptions{.blur = "9", .placement = "p"}));
        if (fileName.isEmpty()) {
            QVERIFY(!outcome.file);
        } else {
            QVERIFY(outcome.file);
            if (fileName != QLatin1String("*")) QCOMPARE(outcome.file->fileName, fileName);
        }
        QCOMPARE(events(), expectedEvents);
        const QStringList errors = log_->messages(Platform::LogFlag::error);
        QCOMPARE(errors.filter(QStringLiteral("Shortcut action")).size(), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty()) QVERIFY2(errors.filter(logged).size() == 1, qPrintable(errors.join('\n')));
    }
};

ZARN_TEST_GUILESS_MAIN(ShortcutActionsTest)
#include "tst_ShortcutActions.moc"

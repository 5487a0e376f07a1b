/*
 * Checks the signed legacy HTTP API, from the text of a signature up to decoded answers from the
 * fixture's catalogue server. Some tests call the signing and header plugins directly on hand-made
 * requests, with nothing sent. Others send targets through sendLegacyRequest or
 * API<T>::createRequest, then read two shared records: the requests the server saw and the
 * captured log lines. init() resets both before each test function and data row, so expected
 * counts are per row. initTestCase() makes the fixture and log capture once, and must run before
 * server() or origin() is used.
 */
#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/LegacyAPI/API.h"
#include "ZarnKit/LegacyAPI/HTTPSignaturePlugin.h"
#include "ZarnKit/LegacyAPI/LegacyAPINetworkDiagnostics.h"
#include "ZarnKit/LegacyAPI/LegacyRecords.h"

#include "CatalogueServer.h"
#include "LegacyRoutes.h"

#include "Platform/Await.h"
#include "Platform/BuildSettings.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnKit::Legacy;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;

namespace {

// Used as the HMAC key in its text form: signedParts() passes its UTF-8 bytes and does not decode
// the base64 first. It has to equal the built-in secret, which initTestCase() checks.
const QString kSecret = QStringLiteral("bG0kXLghzVTsOIY6XXExK14hokwcx8AcyiJ3RLHzTPG=");

// Takes the quoted value after name=" in a Signature header. A name that is not found gives an
// empty string, so a missing parameter shows up as a failed comparison. The name goes into the
// pattern unescaped and must hold no regex characters.
QString signatureParameter(const QByteArray& header, const QString& name)
{
    const QRegularExpression pattern(name + QStringLiteral("=\"([^\"]*)\""));
    return pattern.match(QString::fromUtf8(header)).captured(1);
}

// An empty url is allowed here; missingURLIsNotSigned() depends on it.
HTTPRequest request(QByteArray method, QString url, HTTPHeaders headers)
{
    HTTPRequest result;
    result.method = std::move(method);
    result.url = RequestURL(std::move(url));
    result.headers = std::move(headers);
    return result;
}

// The request a target leaves the prepare hooks with.
HTTPRequest prepared(const ZarnAPI& target)
{
    HTTPRequest result = request(target.method(), target.urlText(), target.headers());
    // Each plugin receives the previous one's result, so the list order matters: a header added
    // after signing would not be covered by the signature.
    for (const auto& plugin : legacyRequestPlugins()) result = plugin->prepare(std::move(result), target);
    return result;
}

// Sends a request without running the prepare hooks again, so a header changed by the test keeps
// its old signature. The request is taken by value because the coroutine needs its own copy while
// it is suspended.
QCoro::Task<HTTPResponse> sendAsIs(HTTPRequest request)
{
    QNetworkAccessManager manager;
    const HTTPSession session(&manager);
    // With validation off, a refusal comes back as a response whose status can be compared, such
    // as the 401s in alteredOrMissingSignatureIsRefused().
    request.validate = false;
    // The response is held in a local so that the send has finished before the session and its
    // manager are destroyed at the end of the coroutine.
    HTTPResponse response = co_await session.send(request);
    co_return response;
}

}  // namespace

// Lets a ZarnAPI travel through a test data column, as in targetsReachTheServer_data().
Q_DECLARE_METATYPE(ZarnAPI)

class LegacyAPITest : public QObject {
    Q_OBJECT
private:
    // Declared first, so it is set up before the fixture and the log capture and torn down after
    // them.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    QString origin() { return server().serverURL().toString(); }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
        // A different built-in secret would make the fixed signatures below meaningless for
        // requests the program signs itself, so the run stops here in that case.
        QCOMPARE(Platform::BuildSettings::legacyAPISecret(), kSecret);
    }
    void init()
    {
        // Two rows of targetsReachTheServer() ask for /api/v2/home/ and each expects exactly one
        // recorded request, which holds only because the fixture is reset between rows.
        fixture_->reset();
        log_->clear();
    }

    // The signature was computed outside this code:
    //   printf '(request-target): get /api/v2/home\nzarn-ts: 1714550400.0\nzarn-os: macos\ncontent-type:   application/json' |
    //     openssl dgst -sha512 -hmac 'bG9jYWwtbGVnYWN5LXNpZ25pbmctc2VjcmV0LTAwMDE=' -binary | base64 -w0
    //   printf '(request-target): get /api/v2/home\n' | openssl dgst ... (same key)
    void knownAnswerSignatures()
    {
        // sign() lower-cases the header names, keeps their given order and puts ": " before each
        // untouched value. The two blanks that start the Content-Type value therefore become three
        // in the signing string. Lines are joined by a newline, with none after the last header.
        const Signature full = HTTPSignaturePlugin::sign(
            kSecret, SignatureAlgorithm::hmacSHA512, "iOS", "/api/v2/home", "GET",
            {{"ZARN-TS", "1714550400.0"}, {"ZARN-OS", "macos"}, {"Content-Type", "  application/json"}});
        QCOMPARE(full.signingString, QStringLiteral("(request-target): get /api/v2/home\nzarn-ts: 1714550400.0\n"
                                                    "zarn-os: macos\ncontent-type:   application/json"));
        const QString expected =
            "v9BdRgWsdvIkxGsT0MuBpIMeIiXRmQFBvpUZMlH5bkmwRr9S9ZtdOsvfuqcyHKtFUVEaWAiHMILFYYU9IZ/w2g==";
        QCOMPARE(full.signature, expected);
        QCOMPARE(full.headerValue, "keyId=\"iOS\",algorithm=\"hmac-sha512\",headers=\"(request-target) zarn-ts "
                                   "zarn-os content-type\",signature=\"" + expected + "\"");

        // Without headers the request-target line still ends in a newline, and the list of names
        // keeps a blank after "(request-target)". Both are part of the format: dropping the
        // newline would change the MAC.
        const Signature bare =
            HTTPSignaturePlugin::sign(kSecret, SignatureAlgorithm::hmacSHA512, "iOS", "/api/v2/home", "GET", {});
        QVERIFY(bare.signingString.endsWith('\n'));
        QCOMPARE(bare.signature,
                 "o7UisGcgEQnBPOeL+Es5NU+zRN36FR2brWzNRsIzT6ZD8lKohiaJCDcs8BxyNf6RDSz21aoOLGU8ShvhYh0gOw==");
        QVERIFY(bare.headerValue.contains("headers=\"(request-target) \""));
    }

    // Each row gives a request and the exact names and text that prepare() has to sign. Unlike
    // sign(), which signs the headers handed to it, prepare() first chooses among the request's
    // headers.
    void signedParts_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<HTTPHeaders>("headers");
        QTest::addColumn<QString>("signedNames");
        QTest::addColumn<QString>("signedLines");  // the signing string
        const QString base = "http://127.0.0.1:1/api/v2/";
        // Content-type in this spelling is left out, so the result has the no-header form with its
        // closing newline. The path also loses its trailing slash: /api/v2/tags/ is signed as
        // /api/v2/tags.
        QTest::newRow("only Content-type") << QByteArray("GET") << base + "tags/"
                                           << HTTPHeaders{{"Content-type", "application/json"}}
                                           << "(request-target) " << "(request-target): get /api/v2/tags\n";
        // An empty method is signed as "get".
        QTest::newRow("no method") << QByteArray() << base + "tags/" << HTTPHeaders{{"ZARN-OS", "macos"}}
                                   << "(request-target) zarn-os"
                                   << "(request-target): get /api/v2/tags\nzarn-os: macos";
        // ZARN-TS is signed in upper case but skipped in lower case, while Host is picked up and
        // lower-cased.
        QTest::newRow("lower-case zarn-ts") << QByteArray("GET") << base + "tags/"
                                            << HTTPHeaders{{"zarn-ts", "1.0"}, {"Host", "h"}}
                                            << "(request-target) host" << "(request-target): get /api/v2/tags\nhost: h";
        // Only the path enters the request-target, so two pages of the same list differ in their
        // signature by their headers alone.
        QTest::newRow("cursor not signed") << QByteArray("GET") << base + "home/?cursor=cD0xMiZyPTA%3D"
                                           << HTTPHeaders{{"ZARN-TS", "1.5"}} << "(request-target) zarn-ts"
                                           << "(request-target): get /api/v2/home\nzarn-ts: 1.5";
        // The path is signed percent-decoded, so "a%20b" becomes "a b", and POST is written in
        // lower case.
        QTest::newRow("decoded path, leading blanks kept")
            << QByteArray("POST") << base + "tag/a%20b/" << HTTPHeaders{{"ZARN-DS", "  1x1x1"}}
            << "(request-target) zarn-ds" << "(request-target): post /api/v2/tag/a b\nzarn-ds:   1x1x1";
    }
    void signedParts()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, url);
        QFETCH(HTTPHeaders, headers);
        QFETCH(QString, signedNames);
        QFETCH(QString, signedLines);
        // The target is tags() in every row while URL and method vary, so the expected text can
        // come only from the request itself.
        const HTTPRequest signedRequest = HTTPSignaturePlugin(kSecret).prepare(request(method, url, headers), ZarnAPI::tags());
        // A missing header becomes empty bytes and fails the comparisons below, where
        // dereferencing an empty optional would be undefined.
        const QByteArray header = signedRequest.headers.value("Signature").value_or(QByteArray());
        QCOMPARE(signatureParameter(header, "headers"), signedNames);
        // The MAC is computed again from the expected text, so a match proves the whole signing
        // string, blanks and newlines included, without parsing it out of the header.
        const QByteArray mac = QMessageAuthenticationCode::hash(signedLines.toUtf8(), kSecret.toUtf8(),
                                                                QCryptographicHash::Sha512);
        QCOMPARE(signatureParameter(header, "signature"), QString::fromLatin1(mac.toBase64()));
    }

    // A request without a URL has no path to sign: it is returned without a Signature header and
    // one error is logged, rather than failing.
    void missingURLIsNotSigned()
    {
        const HTTPRequest unsignedRequest =
            HTTPSignaturePlugin(kSecret).prepare(request("GET", QString(), {{"ZARN-OS", "macos"}}), ZarnAPI::tags());
        QVERIFY(!unsignedRequest.headers.contains("Signature"));
        QCOMPARE(log_->count(LogFlag::error, "Missing url components"), 1);
    }

    // The text always has a decimal point and never an exponent: 1e9 gives "1000000000.0".
    // Fractions use the fewest digits that read back as the same double.
    void timestampText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole second") << 1714550400.0 << "1714550400.0";
        QTest::newRow("fraction") << 1714550400.25 << "1714550400.25";
        QTest::newRow("would be 1e+09") << 1e9 << "1000000000.0";
        QTest::newRow("shortest round trip") << 1714550400.123456 << "1714550400.123456";
    }
    void timestampText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(timestampHeaderText(seconds), text);
    }

    void defaultHeaders()
    {
        // The request already carries ZARN-TZ in first place. The default replaces its value and
        // the header moves to the ninth place, among the other defaults, while Content-type is
        // kept ahead of them.
        const HTTPRequest result = DefaultParametersPlugin().prepare(
            request("GET", "http://127.0.0.1:1/api/v2/tags/", {{"ZARN-TZ", "Mars/Olympus"}, {"Content-type", "x"}}),
            ZarnAPI::tags());
        QList<QByteArray> names;
        for (const auto& field : result.headers) names << field.name;
        QCOMPARE(names, (QList<QByteArray>{"Content-type", "ZARN-TS", "ZARN-LANG", "ZARN-BUILD", "ZARN-REGION",
                                           "ZARN-OS", "ZARN-OSV", "ZARN-DID", "ZARN-TZ", "ZARN-DS", "ZARN-DSN"}));
        QCOMPARE(result.headers.value("ZARN-TZ"), QTimeZone::systemTimeZoneId());
        QCOMPARE(result.headers.value("ZARN-OS"), QByteArray("macos"));
        QVERIFY(result.headers.value("ZARN-TS")->contains('.'));
    }

    // Both orders of p and r are accepted because the order of the keys in the cursor is not part
    // of the contract.
    void cursor_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QStringList>("accepted");
        QTest::newRow("forward") << false << QStringList{"p=12&r=0", "r=0&p=12"};
        QTest::newRow("reverse") << true << QStringList{"p=12&r=1", "r=1&p=12"};
    }
    void cursor()
    {
        QFETCH(bool, reverse);
        QFETCH(QStringList, accepted);
        // The cursor is the base64 form of a small query text: page 12 forward is "p=12&r=0", and
        // reverse only turns r into 1.
        const auto cursor = IndexQuery{12, reverse}.cursorQuery();
        QVERIFY(cursor);
        QVERIFY(accepted.contains(QString::fromUtf8(QByteArray::fromBase64(cursor->toLatin1()))));
        const QString url = ZarnAPI::home(IndexQuery{12, reverse}).urlText();
        // Base64 padding has to be escaped in the URL. The eight bytes of "p=12&r=0" give twelve
        // characters ending in "=", which is sent as %3D.
        QCOMPARE(url, ZarnAPI::home().urlText() + "?cursor=" + escapedQueryText(*cursor));
    }

    void escaping()
    {
        // Slash, question mark and tilde stay as they are. A blank becomes %20 and a plus %2B, so
        // neither can be mistaken for the other when the query is read.
        QCOMPARE(escapedQueryText("a/b?c+d=e:f#g[h]@!$&'()*,; ~"),
                 QStringLiteral("a/b?c%2Bd%3De%3Af%23g%5Bh%5D%40%21%24%26%27%28%29%2A%2C%3B%20~"));
    }

    // The query column holds the name of the one item expected, or an empty string when the URL
    // must have no query at all.
    void targetsReachTheServer_data()
    {
        QTest::addColumn<ZarnAPI>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("home") << ZarnAPI::home() << "/api/v2/home/" << QString();
        QTest::newRow("home, page 2") << ZarnAPI::home(IndexQuery{2, false}) << "/api/v2/home/" << "cursor";
        QTest::newRow("tag") << ZarnAPI::tagDetail(101) << "/api/v2/tag/101/" << QString();
        QTest::newRow("wallpaper") << ZarnAPI::wallpaper(1001) << "/api/v2/wallpaper/1001/" << QString();
        QTest::newRow("wallpaper, ds") << ZarnAPI::wallpaper(1001, "1440x900") << "/api/v2/wallpaper/1001/" << "ds";
        QTest::newRow("tags") << ZarnAPI::tags() << "/api/v2/tags/" << QString();
    }
    void targetsReachTheServer()
    {
        QFETCH(ZarnAPI, target);
        QFETCH(QString, path);
        QFETCH(QString, query);
        const HTTPResponse response = Platform::waitFor(sendLegacyRequest(target));
        QCOMPARE(response.statusCode, 200);
        const auto recorded = server().requests(path);
        QCOMPARE(recorded.size(), 1);
        const auto& seen = recorded.first().request;
        QCOMPARE(seen.query.isEmpty(), query.isEmpty());
        if (!query.isEmpty()) QVERIFY(seen.query.hasQueryItem(query));
        // zarn-ts and zarn-lang come from the default headers, so finding them in the signed list
        // shows that signing ran after the defaults were added.
        QVERIFY(seen.header("Signature").contains("zarn-ts zarn-lang"));
        QCOMPARE(seen.header("Content-type"), QByteArray("application/json"));
        QCOMPARE(log_->count(LogFlag::info, "Request: GET " + origin() + path), 1);
    }

    void decodedBodies()
    {
        // An unfinished page carries the cursor of the next one, which is why next can be
        // dereferenced below.
        const auto first = Platform::waitFor(API<SingleResult<HomeResult>>(ZarnAPI::home()).createRequest());
        QVERIFY(!first.finished());
        QVERIFY(first.results.today.has_value());
        const QString next = *first.next;
        const auto cursor = QString::fromUtf8(QByteArray::fromBase64(next.toLatin1()));
        QCOMPARE(cursor, "p=2&r=0");
        // Asks for page 2 by number, the same page that the decoded cursor names.
        const auto second =
            Platform::waitFor(API<SingleResult<HomeResult>>(ZarnAPI::home(IndexQuery{2, false})).createRequest());
        // Extending appends the second page's issues after the first's: the sizes add up and the
        // last issue is the second page's.
        const auto joined = first.extending(second);
        QCOMPARE(joined.results.issues.size(), first.results.issues.size() + second.results.issues.size());
        QCOMPARE(joined.results.issues.last().index, second.results.issues.last().index);

        const auto tags = Platform::waitFor(API<QList<Tag>>(ZarnAPI::tags()).createRequest());
        QVERIFY(!tags.isEmpty());
        const Tag tag = Platform::waitFor(API<Tag>(ZarnAPI::tagDetail(tags.first().id)).createRequest());
        QCOMPARE(tag.name, tags.first().name);
        const auto wallpaper = Platform::waitFor(API<Wallpaper>(ZarnAPI::wallpaper(1001, "1440x900")).createRequest());
        QVERIFY(wallpaper.deviceURL().has_value());
        QVERIFY(wallpaper.author.has_value());
    }

    void alteredOrMissingSignatureIsRefused()
    {
        HTTPRequest altered = prepared(ZarnAPI::tags());
        // The unchanged request has to pass first; otherwise the two 401s could have another cause
        // than the change made here.
        QCOMPARE(Platform::waitFor(sendAsIs(altered)).statusCode, 200);
        // ZARN-TS is a signed header, so one extra digit makes the old signature wrong for the new
        // text.
        altered.headers.update("ZARN-TS", altered.headers.value("ZARN-TS")->append('1'));
        QCOMPARE(Platform::waitFor(sendAsIs(altered)).statusCode, 401);
        altered.headers.remove("Signature");
        QCOMPARE(Platform::waitFor(sendAsIs(altered)).statusCode, 401);
    }

    void statusCodeFailure()
    {
        try {
            // createRequest() throws on a 404 instead of trying to decode its body. QFAIL returns
            // from the test, so the log check after the catch runs only when the error was thrown.
            Platform::waitFor(API<Tag>(ZarnAPI::tagDetail(5)).createRequest());
            QFAIL("a missing tag must fail");
        } catch (const LegacyAPIError& error) {
            QCOMPARE(error.kind(), LegacyAPIError::Kind::statusCode);
            QCOMPARE(error.response()->statusCode, 404);
        }
        QCOMPARE(log_->count(LogFlag::info, "Response: status code: 404, url: /api/v2/tag/5"), 1);
    }

    void emptyBodyIsADecodingFailure()
    {
        // An empty body is not read as an empty list, even though the expected type is a list.
        server().setFault("/api/v2/tags/", CatalogueFault::emptyBody());
        try {
            Platform::waitFor(API<QList<Tag>>(ZarnAPI::tags()).createRequest());
            QFAIL("an empty body must fail");
        } catch (const LegacyAPIError& error) {
            QCOMPARE(error.kind(), LegacyAPIError::Kind::decoding);
        }
    }

    // Follows tagDetail(101) through a 302 to /moved and a 307 to a closed port, then checks that
    // the one failure line tells the whole chain without the queries.
    void redirectedFailure()
    {
        // Longer than the 1024 characters that sanitized() keeps, so the truncation mark has to
        // appear in the failure line.
        const QString longPath = "/" + QString(1100, 'x');
        server().setFault("/api/v2/tag/101/", CatalogueFault::redirect(302, (origin() + "/moved?token=t1").toUtf8()));
        server().setFault("/moved", CatalogueFault::redirect(
                                        307, (ZarnTest::closedLoopbackOrigin() + longPath + "?token=t2").toUtf8()));
        QVERIFY_THROWS_EXCEPTION(LegacyAPIError, Platform::waitFor(API<Tag>(ZarnAPI::tagDetail(101)).createRequest()));

        const QStringList info = log_->messages(LogFlag::info);
        const QStringList redirects = info.filter(QRegularExpression("^Legacy API redirect: target=tagDetail\\(101\\); "));
        QCOMPARE(redirects.size(), 2);
        QVERIFY(redirects.at(0).endsWith("status=302 from=" + origin() + "/api/v2/tag/101/ to=" + origin() +
                                         "/moved?<redacted>"));
        const QStringList failures = log_->messages(LogFlag::error).filter(QRegularExpression("^Legacy API task failed: "));
        QCOMPARE(failures.size(), 1);
        const QString failure = failures.first();
        // The redirects are repeated in order, joined by " | ", with each query replaced by
        // <redacted>.
        QVERIFY(failure.contains("; redirects=status=302 from=" + origin() + "/api/v2/tag/101/ to=" + origin() +
                                 "/moved?<redacted> | status=307 from="));
        QVERIFY(failure.contains("...<truncated>"));
        QVERIFY(failure.contains("error=domain=QNetworkReply.NetworkError"));
        QVERIFY(failure.contains("reused=<unknown>"));
        // Neither t1 nor t2 may reach the log, and the line must stay a single line.
        QVERIFY(!failure.contains("token="));
        QVERIFY(!failure.contains('\n'));
    }

    // The host is read from the environment for each request, so changing the variable is enough
    // to redirect the API. It is restored on both paths, before QFAIL returns and in the catch, or
    // later tests would also go to the closed port.
    void refusedPort()
    {
        const QByteArray host = qgetenv("ZARN_PUBLIC_API_HOST");
        qputenv("ZARN_PUBLIC_API_HOST", ZarnTest::closedLoopbackOrigin().toUtf8());
        try {
            Platform::waitFor(API<QList<Tag>>(ZarnAPI::tags()).createRequest());
            qputenv("ZARN_PUBLIC_API_HOST", host);
            QFAIL("a refused connection must fail");
        } catch (const LegacyAPIError& error) {
            qputenv("ZARN_PUBLIC_API_HOST", host);
            QCOMPARE(error.kind(), LegacyAPIError::Kind::underlying);
        }
        const QStringList lines = log_->messages(LogFlag::info).filter(QRegularExpression("^Response Failure: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("Response Failure: target=tags; bundle="));
        // The connection never opened, so the line has neither a request nor a response to
        // describe, only the network error.
        QVERIFY(lines.first().contains("; request=<none>; response=<none>; error=domain=QNetworkReply.NetworkError"));
        QCOMPARE(log_->count(LogFlag::error, "Legacy API task failed: target=tags; "), 1);
    }

    void monitorForgetsCompletedTasks()
    {
        LegacyAPINetworkMonitor monitor("tags");
        HTTPTaskInfo task;
        task.identifier = 42;
        // A redirect starts the tracking of task 42, and collecting its metrics does not end it.
        monitor.taskWillPerformRedirection(task, HTTPResponse{.statusCode = 301, .url = QUrl("http://a/x")},
                                           QUrl("http://a/y"));
        monitor.taskDidFinishCollectingMetrics(task, {});
        QVERIFY(monitor.isTracking(42));
        // The earlier callbacks may have logged; clearing here leaves only what completion writes,
        // which has to be nothing when there is no error.
        log_->clear();
        monitor.taskDidComplete(task, nullptr);
        QVERIFY(!monitor.isTracking(42));
        QVERIFY(log_->records().isEmpty());
    }

    void descriptions()
    {
        // A relative URL is printed whole, query included. An absolute one keeps its encoded path
        // and port but has its query redacted, even an empty one after a bare "?".
        QCOMPARE(describeURL(QUrl("relative/path?q=1")), QStringLiteral("relative/path?q=1"));
        QCOMPARE(describeURL(QUrl("https://h.example:8443/a%20b/?")), QStringLiteral("https://h.example:8443/a%20b/?<redacted>"));
        QCOMPARE(describeURL(std::nullopt), QStringLiteral("<none>"));
        QCOMPARE(sanitized("a\r\nb"), QStringLiteral("a\\r\\nb"));
        // The limit counts the kept text only: 1100 characters become 1024 plus the mark.
        QCOMPARE(sanitized(QString(1100, 'd')), QString(1024, 'd') + "...<truncated>");
        QCOMPARE(describeMetrics(HTTPTaskMetrics{}), QStringLiteral("<none>"));

        std::shared_ptr<const ErrorReport> chain;
        // Built from the inside out, so level 0 ends up outermost and level 6 has no cause.
        for (int level = 6; level >= 0; --level)
            chain = std::make_shared<ErrorReport>(ErrorReport{"D", level, "level " + QString::number(level), {}, chain});
        const QString described = describeError(*chain);
        // The description stops after five nested causes: levels 0 to 5 are printed and the
        // seventh report, level 6, is dropped. The limit also keeps long chains from filling a log
        // line.
        QCOMPARE(described.count("underlying={"), 5);
        QVERIFY(described.contains("level 5"));
        QVERIFY(!described.contains("level 6"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
ZARN_TEST_GUILESS_MAIN(LegacyAPITest)
#include "tst_LegacyAPI.moc"

// Reading the update feed, comparing release versions and choosing the update
// to offer.
#include "Platform/Updates/UpdateChoice.h"
#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdateTransfer.h"
#include "Platform/UtcZone.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace Platform;

namespace {

// Assembles small feed documents as text and checks what the parser, the version comparison and
// the chooser make of them. The helpers nest: an enclosure goes into an item, items go into a
// feed, and the resulting bytes go to parseUpdateFeed. Text is inserted without XML escaping, so a
// test can put in extra elements, comments or broken markup. The signature below is the base64 of
// 64 equal bytes, which has the form the parser asks for; readsAnItem expects the same 64 bytes
// back.
const QString kSignature = QString::fromLatin1(QByteArray(64, '\x5a').toBase64());

// A good item's enclosure with one attribute changed, or left out when
// `value` is null.
QString enclosure(const QString& attribute = {}, const QString& value = {})
{
    // The names must match the `attribute` argument exactly, prefix included:
    // "zarn:ed25519Signature" changes the signature, while a name not listed here leaves the
    // enclosure as it is. The default empty name matches none, which gives the complete enclosure.
    const QList<std::pair<QString, QString>> attributes{
        {QStringLiteral("url"), QStringLiteral("https://example.org/zarn-2.0-linux-x86_64.tar.xz")},
        {QStringLiteral("length"), QStringLiteral("1234")},
        {QStringLiteral("type"), QStringLiteral("application/x-xz")},
        {QStringLiteral("zarn:ed25519Signature"), kSignature},
    };
    QString text = QStringLiteral("<enclosure");
    for (const auto& [name, standard] : attributes) {
        const QString& shown = name == attribute ? value : standard;
        // Null and empty differ here: a null value drops the attribute, while an empty string that
        // is not null would still be written as name="".
        if (!shown.isNull()) text += QStringLiteral(" %1=\"%2\"").arg(name, shown);
    }
    return text + QStringLiteral("/>");
}

// `rest` replaces the default enclosure instead of adding to it, so a caller that passes other
// elements must append enclosure() itself, and passing QString() gives an item without one.
QString item(const QString& version, const QString& rest = enclosure())
{
    // Both texts go through one arg call, which fills the two places in a single pass, so a
    // percent sign followed by a digit inside the version or the rest is not taken for a place
    // marker.
    return QStringLiteral("<item><zarn:version>%1</zarn:version>%2</item>").arg(version, rest);
}

QByteArray feed(const QString& items)
{
    // The zarn prefix is bound to the constant from the feed's header, so the documents follow the
    // namespace if that constant changes.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<rss version=\"2.0\" xmlns:zarn=\"%1\"><channel><title>Zarn</title>%2</channel></rss>")
        .arg(QLatin1String(kUpdateFeedNamespace), items)
        .toUtf8();
}

QString items(const QStringList& versions)
{
    QString text;
    for (const QString& version : versions) text += item(version);
    return text;
}

// For texts that must be valid. A bad one ends the whole run through qFatal, because QVERIFY
// returns without a value and so cannot be used in a function that returns one. Tests of refused
// texts call UpdateVersion::parse directly.
UpdateVersion version(const QString& text)
{
    const auto parsed = UpdateVersion::parse(text);
    if (!parsed) qFatal("not a version: %s", qPrintable(text));
    return *parsed;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a partner named with _data runs once
// for each row the partner adds. QFETCH finds a column by its name and type, so both must agree
// between the two slots. The class is defined in a source file, so the moc output has to be
// included after it.
class UpdateFeedTest : public QObject {
    Q_OBJECT

private slots:
    void readsAnItem()
    {
        const QByteArray document = feed(QStringLiteral(
            "<item><title>Zarn 2.1</title><link>https://example.org/releases/2.1</link>"
            "<pubDate>Tue, 15 Dec 2026 12:30:00 +0100</pubDate>"
            "<zarn:version>2.1.0</zarn:version><zarn:displayVersion>2.1 (Winter)</zarn:displayVersion>"
            "<zarn:releaseNotes><![CDATA[## New\n- Faster <b>grid</b> & more]]></zarn:releaseNotes>"
            "<enclosure url=\"https://example.org/zarn-2.1.0-linux-x86_64.tar.xz\" length=\"104857600\" "
            "type=\"application/x-xz\" zarn:ed25519Signature=\"%1\"/></item>")
                                                  .arg(kSignature));
        const UpdateFeed parsed = parseUpdateFeed(document);
        QVERIFY(parsed.skipped.isEmpty());
        QCOMPARE(parsed.items.size(), 1);
        const UpdateItem& offered = parsed.items.first();
        QCOMPARE(offered.version.text(), QStringLiteral("2.1.0"));
        QCOMPARE(offered.displayVersion, QStringLiteral("2.1 (Winter)"));
        // 12:30 at +0100 is 11:30 UTC.
        QCOMPARE(offered.publicationDate, QDateTime(QDate(2026, 12, 15), QTime(11, 30), Platform::utc()));
        // The CDATA section lets the notes carry <b> and a bare ampersand, which would otherwise
        // be read as markup or make the document malformed. They must come back unchanged, line
        // break included.
        QCOMPARE(offered.releaseNotes, QStringLiteral("## New\n- Faster <b>grid</b> & more"));
        QVERIFY(offered.releaseNotesURL.isEmpty());
        QCOMPARE(offered.webPage, QUrl(QStringLiteral("https://example.org/releases/2.1")));
        QCOMPARE(offered.enclosure.url, QUrl(QStringLiteral("https://example.org/zarn-2.1.0-linux-x86_64.tar.xz")));
        QCOMPARE(offered.enclosure.length, 104857600);
        QCOMPARE(offered.enclosure.type, QStringLiteral("application/x-xz"));
        QCOMPARE(offered.enclosure.signature, QByteArray(64, '\x5a'));
    }

    // The example of docs/UPDATE-FEED.md reads as it says.
    void readsTheDocumentedExample()
    {
        QFile doc(QStringLiteral(ZARN_UPDATE_FEED_DOC));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        const QByteArray text = doc.readAll();
        // The opening fence is 7 characters long: three backticks, "xml" and the line break. The
        // first such block in the document is the one read, so an xml block added ahead of it
        // would be tested instead.
        const qsizetype start = text.indexOf("```xml\n") + 7;
        // The search for the closing fence begins at the start of the example, and the line break
        // before the fence is left out of it.
        const QByteArray example = text.mid(start, text.indexOf("\n```", start) - start);
        const UpdateFeed parsed = parseUpdateFeed(example);
        QVERIFY(parsed.skipped.isEmpty());
        QCOMPARE(parsed.items.size(), 2);
        // The values from here on repeat what the document's example says, so an edit to either
        // has to be made in both.
        QCOMPARE(parsed.items[0].displayVersion, QStringLiteral("2.1"));
        QVERIFY(parsed.items[0].releaseNotes.contains(QStringLiteral("## What's new")));
        QCOMPARE(parsed.items[1].releaseNotesURL, QUrl(QStringLiteral("https://zarn.example/releases/2.0.0.md")));
        QCOMPARE(parsed.items[1].enclosure.length, 104857600);
    }

    void showsTheComparedVersionWhenNoneIsGiven()
    {
        // The blanks around the version are dropped by the feed reader, not by the version parser:
        // refusesVersionTexts expects "1.0 " to be refused.
        const UpdateFeed parsed = parseUpdateFeed(feed(item(QStringLiteral(" 1.4 "))));
        QCOMPARE(parsed.items.size(), 1);
        QCOMPARE(parsed.items.first().displayVersion, QStringLiteral("1.4"));
        // A missing publication date leaves the date invalid but does not cost the item its place;
        // a date that is present and unreadable does, as a row of offersOrSkipsAnItem_data shows.
        QVERIFY(!parsed.items.first().publicationDate.isValid());
    }

    void readsReleaseNotes_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QUrl>("link");
        const QUrl link(QStringLiteral("https://example.org/notes/2.0.md"));
        QTest::newRow("inline") << "<zarn:releaseNotes>Fixes.</zarn:releaseNotes>" << "Fixes." << QUrl();
        QTest::newRow("link") << "<zarn:releaseNotesLink> https://example.org/notes/2.0.md </zarn:releaseNotesLink>"
                              << QString() << link;
        // Inline notes and a link do not exclude each other: the item keeps both, even with the
        // link written first.
        QTest::newRow("both") << "<zarn:releaseNotesLink>https://example.org/notes/2.0.md</zarn:releaseNotesLink>"
                                 "<zarn:releaseNotes>Fixes.</zarn:releaseNotes>"
                              << "Fixes." << link;
        // Notes made of blanks alone count as no notes, and the item is still offered.
        QTest::newRow("blank") << "<zarn:releaseNotes>  \n </zarn:releaseNotes>" << QString() << QUrl();
        QTest::newRow("none") << QString() << QString() << QUrl();
    }
    void readsReleaseNotes()
    {
        QFETCH(QString, notes);
        QFETCH(QString, markdown);
        QFETCH(QUrl, link);
        const UpdateFeed parsed = parseUpdateFeed(feed(item(QStringLiteral("2.0"), notes + enclosure())));
        QCOMPARE(parsed.items.size(), 1);
        // QString compares a null and an empty string as equal, so the rows without notes accept
        // either.
        QCOMPARE(parsed.items.first().releaseNotes, markdown);
        QCOMPARE(parsed.items.first().releaseNotesURL, link);
    }

    // An item is offered, or skipped with a reason the caller logs.
    void offersOrSkipsAnItem_data()
    {
        QTest::addColumn<QString>("itemText");
        QTest::addColumn<QString>("reason");  // empty: offered
        // Null, so that enclosure() leaves the attribute out. A literal "" in its place would
        // write an empty attribute, which is another case.
        const QString none;
        QTest::newRow("complete") << item("2.0") << QString();
        // Elements the reader does not know are passed over. The version 9.0 belongs to a
        // different namespace, so it neither replaces the 2.0 nor counts as a second version.
        QTest::newRow("unknown elements") << item("2.0", "<description>Hi</description><guid>x</guid>"
                                                         "<zarn:minimumSystem>12</zarn:minimumSystem>"
                                                         "<other:version xmlns:other=\"urn:x\">9.0</other:version>" +
                                                             enclosure())
                                          << QString();
        // Plain http to a loopback host passes here because this test calls parseUpdateFeed
        // without its second argument. anHttpsFeedsItemsAreHttps passes a stricter setting and
        // expects the same enclosure to be skipped.
        QTest::newRow("http to 127.0.0.1") << item("2.0", enclosure("url", "http://127.0.0.1:8080/z.tar.xz"))
                                           << QString();
        QTest::newRow("http to localhost") << item("2.0", enclosure("url", "http://localhost/z.tar.xz")) << QString();
        QTest::newRow("http to ::1") << item("2.0", enclosure("url", "http://[::1]:9/z.tar.xz")) << QString();
        QTest::newRow("http elsewhere") << item("2.0", enclosure("url", "http://example.org/z.tar.xz"))
                                        << "the enclosure's url is not https (or http to a loopback host)";
        QTest::newRow("ftp") << item("2.0", enclosure("url", "ftp://example.org/z.tar.xz"))
                             << "the enclosure's url is not https (or http to a loopback host)";
        // A relative address is not resolved against anything; it has no scheme and fails the same
        // check as ftp.
        QTest::newRow("relative url") << item("2.0", enclosure("url", "z.tar.xz"))
                                      << "the enclosure's url is not https (or http to a loopback host)";
        // The scheme is https here, so it is the user name before the host that gets the address
        // refused, with the same reason text.
        QTest::newRow("user info") << item("2.0", enclosure("url", "https://me@example.org/z.tar.xz"))
                                   << "the enclosure's url is not https (or http to a loopback host)";
        QTest::newRow("no url") << item("2.0", enclosure("url", none)) << "the enclosure has no url";
        QTest::newRow("no length") << item("2.0", enclosure("length", none)) << "the enclosure has no length";
        // The whole attribute has to be a number: the leading 12 is not taken on its own.
        QTest::newRow("length not a number")
            << item("2.0", enclosure("length", "12kB"))
            << "the enclosure's length is not a number of bytes from 1 to 2147483648";
        QTest::newRow("length zero") << item("2.0", enclosure("length", "0"))
                                     << "the enclosure's length is not a number of bytes from 1 to 2147483648";
        QTest::newRow("length negative") << item("2.0", enclosure("length", "-5"))
                                         << "the enclosure's length is not a number of bytes from 1 to 2147483648";
        QTest::newRow("no signature") << item("2.0", enclosure("zarn:ed25519Signature", none))
                                      << "the enclosure has no signature";
        QTest::newRow("signature not base64") << item("2.0", enclosure("zarn:ed25519Signature", "not*base64"))
                                              << "the enclosure's signature is not the base64 of 64 bytes";
        // This is well-formed base64, but it decodes to 63 bytes, so the check must look at the
        // decoded length and not only at the characters.
        QTest::newRow("signature too short")
            << item("2.0", enclosure("zarn:ed25519Signature", QString::fromLatin1(QByteArray(63, 'x').toBase64())))
            << "the enclosure's signature is not the base64 of 64 bytes";
        // An attribute without a prefix is in no namespace, whatever its element is, so this one
        // is not found and the item is reported as having no signature, not a bad one.
        QTest::newRow("signature without our namespace")
            << item("2.0", QStringLiteral("<enclosure url=\"https://example.org/z\" length=\"9\" "
                                          "ed25519Signature=\"%1\"/>")
                               .arg(kSignature))
            << "the enclosure has no signature";
        QTest::newRow("no enclosure") << item("2.0", QString()) << "the item has no <enclosure>";
        QTest::newRow("two enclosures") << item("2.0", enclosure() + enclosure())
                                        << "the item has more than one <enclosure>";
        // Written out by hand, as item() puts a version into each item it builds.
        QTest::newRow("no version") << "<item>" + enclosure() + "</item>" << "the item has no <zarn:version>";
        QTest::newRow("version in no namespace")
            << "<item><version>2.0</version>" + enclosure() + "</item>" << "the item has no <zarn:version>";
        // item() has already written 2.0, so this is the second version. The item is skipped;
        // neither the first nor the last version wins.
        QTest::newRow("two versions") << item("2.0", "<zarn:version>3.0</zarn:version>" + enclosure())
                                      << "the item has more than one <zarn:version>";
        QTest::newRow("not a version") << item("v2.0") << "\"v2.0\" is not a version";
        // The version has 65 characters, and the reason quotes only the first 64, which keeps an
        // overlong text out of the log.
        QTest::newRow("version too long") << item(QString(65, u'1'))
                                          << "\"" + QString(64, u'1') + "\" is not a version";
        QTest::newRow("version shown too long")
            << item("2.0", "<zarn:displayVersion>" + QString(65, u'x') + "</zarn:displayVersion>" + enclosure())
            << "the version shown is longer than 64 characters";
        // 256 * 1024 is 262144, and each x is one byte in UTF-8, so these notes are exactly as
        // large as allowed.
        QTest::newRow("notes at the bound")
            << item("2.0", "<zarn:releaseNotes>" + QString(256 * 1024, u'x') + "</zarn:releaseNotes>" + enclosure())
            << QString();
        // The limit counts bytes, not characters: 262143 x's and one é are again 262144
        // characters, but é takes two bytes in UTF-8, which makes 262145 bytes.
        QTest::newRow("notes over the bound")
            << item("2.0", "<zarn:releaseNotes>" + QString(256 * 1024 - 1, u'x') + QString::fromUtf8("é") +
                               "</zarn:releaseNotes>" + enclosure())
            << "the release notes are larger than 262144 bytes";
        QTest::newRow("notes link over http")
            << item("2.0", "<zarn:releaseNotesLink>http://example.org/n.md</zarn:releaseNotesLink>" + enclosure())
            << "the release notes' link is not https (or http to a loopback host)";
        // The item's own link is held to the same rule as the enclosure, and a bad one costs the
        // whole item, not just the link.
        QTest::newRow("page link not a web address")
            << item("2.0", "<link>javascript:alert(1)</link>" + enclosure())
            << "the item's link is not https (or http to a loopback host)";
        QTest::newRow("publication date not RFC 822")
            << item("2.0", "<pubDate>2026-12-15</pubDate>" + enclosure())
            << "the publication date is not an RFC 822 date";
    }
    void offersOrSkipsAnItem()
    {
        QFETCH(QString, itemText);
        QFETCH(QString, reason);
        // Between two good items, so that a skipped one leaves its neighbours.
        const UpdateFeed parsed = parseUpdateFeed(feed(item("1.1") + itemText + item("1.2")));
        if (reason.isEmpty()) {
            QCOMPARE(parsed.items.size(), 3);
            QVERIFY(parsed.skipped.isEmpty());
            // Each row that expects an offer must therefore use version 2.0, since this is how the
            // middle item is told from its neighbours.
            QCOMPARE(parsed.items[1].version.text(), QStringLiteral("2.0"));
        } else {
            QCOMPARE(parsed.items.size(), 2);
            QCOMPARE(parsed.skipped.size(), 1);
            // Positions count from 1 and include the items that were read, so the item between 1.1
            // and 1.2 is number 2.
            QCOMPARE(parsed.skipped.first().position, 2);
            QCOMPARE(parsed.skipped.first().reason, reason);
        }
    }

    // The items of a feed that does not come from a loopback host are https
    // only: plain http, even to a loopback host, is refused.
    void anHttpsFeedsItemsAreHttps_data()
    {
        QTest::addColumn<QString>("itemText");
        QTest::addColumn<QString>("reason");  // empty: offered
        QTest::newRow("https") << item("2.0") << QString();
        // The reason ends at "https" here, without the words about loopback hosts used in
        // offersOrSkipsAnItem_data: the text follows the rule in force for the feed.
        QTest::newRow("an enclosure over http to 127.0.0.1")
            << item("2.0", enclosure("url", "http://127.0.0.1:8080/z.tar.xz")) << "the enclosure's url is not https";
        QTest::newRow("a notes link over http to localhost")
            << item("2.0", "<zarn:releaseNotesLink>http://localhost/n.md</zarn:releaseNotesLink>" + enclosure())
            << "the release notes' link is not https";
        QTest::newRow("a page over http to ::1")
            << item("2.0", "<link>http://[::1]:9/2.0</link>" + enclosure()) << "the item's link is not https";
    }
    void anHttpsFeedsItemsAreHttps()
    {
        QFETCH(QString, itemText);
        QFETCH(QString, reason);
        // The setting is worked out from the address of the feed, which lies on an ordinary https
        // host, so plain http is refused for its items.
        const UpdateFeed parsed = parseUpdateFeed(
            feed(itemText), updatePlainHTTP(QUrl(QStringLiteral("https://updates.zarn.example/feed.xml"))));
        QCOMPARE(parsed.items.size(), reason.isEmpty() ? 1 : 0);
        // The list is checked before first() is called, because taking the first element of an
        // empty list is not allowed.
        QCOMPARE(parsed.skipped.isEmpty() ? QString() : parsed.skipped.first().reason, reason);
    }

    // Plain http to a loopback host, for the feed's items and every
    // redirect, only when the feed itself comes from a loopback host.
    void plainHTTPFollowsTheFeed_data()
    {
        QTest::addColumn<QString>("feedURL");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("https elsewhere") << "https://updates.zarn.example/feed.xml" << false;
        // The host has to match as a whole; a test for a name that merely begins with "localhost"
        // would let this one through.
        QTest::newRow("https to a host named like a loopback one") << "https://localhost.zarn.example/feed.xml" << false;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/updates/feed.xml" << true;
        // The host decides, not the scheme: a feed read over https from localhost still lets its
        // items use plain http to a loopback host.
        QTest::newRow("https to localhost") << "https://localhost/feed.xml" << true;
        QTest::newRow("http to ::1") << "http://[::1]:9/feed.xml" << true;
    }
    void plainHTTPFollowsTheFeed()
    {
        QFETCH(QString, feedURL);
        QFETCH(bool, loopback);
        const PlainHTTP expected = loopback ? PlainHTTP::loopbackHosts : PlainHTTP::refused;
        QCOMPARE(updatePlainHTTP(QUrl(feedURL)), expected);
        // The same http address is tried with each feed, so the outcome depends on the setting
        // alone and must equal `loopback`.
        QCOMPARE(isAllowedUpdateURL(QUrl(QStringLiteral("http://127.0.0.1:9/z.tar.xz")), updatePlainHTTP(QUrl(feedURL))),
                 loopback);
    }

    void refusesAFeed_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<UpdateFeedError::Kind>("kind");
        QTest::addColumn<QString>("reason");
        using Kind = UpdateFeedError::Kind;
        // An empty reason means the message is not compared; the kind and a detail that is not
        // empty are still required.
        QTest::newRow("not XML") << QByteArray("{\"items\": []}") << Kind::malformed << "";
        QTest::newRow("empty") << QByteArray() << Kind::malformed << "";
        QTest::newRow("unclosed element") << feed(item("2.0")).replace("</channel>", "") << Kind::malformed << "";
        // The end tag does not match its start tag. Broken XML refuses the whole feed, even inside
        // an item, whereas a well-formed item with bad contents is only skipped.
        QTest::newRow("broken inside an item")
            << feed(item("2.0", "<zarn:releaseNotes>a</zarn:releaseNote>" + enclosure())) << Kind::malformed << "";
        QTest::newRow("element in a text element")
            << feed(item("2.0", "<zarn:releaseNotes>a<b>c</b></zarn:releaseNotes>" + enclosure())) << Kind::malformed
            << "";
        // The closing channel and rss tags take 16 characters, so cutting 20 also removes the last
        // four of the item's end tag and leaves "</i".
        QTest::newRow("cut off") << feed(item("2.0")).chopped(20) << Kind::malformed << "";
        QTest::newRow("junk after the root") << feed(item("2.0")) + "<rss/>" << Kind::malformed << "";
        QTest::newRow("not rss") << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"/>") << Kind::malformed
                                 << "The update feed cannot be read: the root element is not <rss>.";
        // The replacement touches only the rss element: the XML declaration says version="1.0",
        // and the item's version is element text, not an attribute.
        QTest::newRow("RSS 0.91") << feed(item("2.0")).replace("version=\"2.0\"", "version=\"0.91\"") << Kind::malformed
                                  << "The update feed cannot be read: the feed is not RSS 2.0.";
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"><item/></rss>") << Kind::malformed
                                    << "The update feed cannot be read: the feed has no <channel>.";
        // Expanded, b would be eight times eight letters, 64 in all. The expected reason names the
        // declaration itself, so the feed is refused for having one, however little its entities
        // expand to.
        QTest::newRow("entities") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaa\">"
                                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                                "<rss version=\"2.0\"><channel><title>&b;</title></channel></rss>")
                                  << Kind::malformed
                                  << "The update feed cannot be read: the feed has a document type declaration.";
        // The comment's contents alone fill 1048576 bytes, so the markup around them takes the
        // document over the limit. It holds no items, which leaves its size as the cause.
        QByteArray oversized = feed("<!--" + QString(1024 * 1024, u'x') + "-->");
        QTest::newRow("over 1 MiB") << oversized << Kind::tooLarge
                                    << "The update feed cannot be read: the feed is larger than 1048576 bytes.";
        QStringList many;
        // Gives 1.0 to 1.200, which is 201 valid items, one more than allowed.
        for (int i = 0; i < 201; ++i) many << QStringLiteral("1.%1").arg(i);
        QTest::newRow("over 200 items") << feed(items(many)) << Kind::tooLarge
                                        << "The update feed cannot be read: the feed has more than 200 items.";
    }
    void refusesAFeed()
    {
        QFETCH(QByteArray, document);
        QFETCH(UpdateFeedError::Kind, kind);
        QFETCH(QString, reason);
        try {
            // Reaching the next line means nothing was thrown, which fails the row. Only
            // UpdateFeedError is caught below, so an exception of another type is not taken for a
            // refusal.
            parseUpdateFeed(document);
            QFAIL("the feed was read");
        } catch (const UpdateFeedError& error) {
            QCOMPARE(error.kind(), kind);
            if (!reason.isEmpty()) QCOMPARE(error.describe(), reason);
            QVERIFY(!error.detail().isEmpty());
        }
    }

    void readsAFeedAtItsBounds()
    {
        QStringList many;
        // The counterpart of the row with 201 items: 1.0 to 1.199 is 200, and all of them must be
        // read.
        for (int i = 0; i < 200; ++i) many << QStringLiteral("1.%1").arg(i);
        QCOMPARE(parseUpdateFeed(feed(items(many))).items.size(), 200);
        QByteArray document = feed(item("2.0"));
        // The title is padded with exactly the bytes still missing. The size is taken before the
        // replacement happens, and each x adds one byte, so the document ends at the limit; the
        // next line confirms that before the result is relied on.
        document.replace("<title>", "<title>" + QByteArray(UpdateFeedLimits::kDocumentBytes - document.size(), 'x'));
        QCOMPARE(document.size(), UpdateFeedLimits::kDocumentBytes);
        QCOMPARE(parseUpdateFeed(document).items.size(), 1);
    }

    void comparesVersions_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");  // empty: the two are equal
        QTest::newRow("numeric parts") << "1.9" << "1.10";
        QTest::newRow("major") << "1.99.99" << "2.0";
        QTest::newRow("missing parts are zero") << "1.0" << "";
        QTest::newRow("one part") << "1" << "";
        QTest::newRow("zero") << "0.0.0" << "";
        QTest::newRow("a fourth part") << "1.0.0" << "1.0.0.1";
        QTest::newRow("a third part beats a fourth") << "1.0.0.9" << "1.0.1";
        QTest::newRow("pre-release below its release") << "1.0.0-beta.2" << "1.0.0";
        QTest::newRow("pre-release of a short version") << "1.0-beta.2" << "1.0";
        QTest::newRow("pre-release above the one before") << "1.0.9" << "1.1-alpha";
        // Compared as numbers, 2 is below 11; as text, "11" would come before "2".
        QTest::newRow("numeric identifiers as numbers") << "1.0-beta.2" << "1.0-beta.11";
        // beta and rc already differ, so the 11 and the 1 after them are never weighed against
        // each other.
        QTest::newRow("alphanumeric identifiers as text") << "1.0-beta.11" << "1.0-rc.1";
        QTest::newRow("numeric below alphanumeric") << "1.0-alpha.1" << "1.0-alpha.beta";
        QTest::newRow("shorter list below") << "1.0-alpha" << "1.0-alpha.1";
        QTest::newRow("pre-release with trailing zeros") << "1.0-rc.1" << "";
        QTest::newRow("build metadata ignored") << "1.0+build.5" << "";
        // The two largest values that fit in 64 unsigned bits. They differ only in the last unit,
        // so going through a double would make them equal. One more is refused as "over 64 bits"
        // in refusesVersionTexts_data.
        QTest::newRow("64-bit parts") << "18446744073709551614" << "18446744073709551615";
    }
    void comparesVersions()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const UpdateVersion a = version(lower);
        if (higher.isEmpty()) {
            // Equal to itself padded with zero parts, or stripped of its build.
            QString padded = lower.section(u'+', 0, 0);
            padded.insert(padded.indexOf(u'-') < 0 ? padded.size() : padded.indexOf(u'-'), QStringLiteral(".0.0"));
            // Checked through both <=> and ==, since the two operators have to agree on versions
            // that are written differently.
            QVERIFY((a <=> version(padded)) == std::strong_ordering::equal);
            QCOMPARE(a, version(padded));
            return;
        }
        const UpdateVersion b = version(higher);
        QVERIFY(a < b);
        QVERIFY(b > a);
        QVERIFY(a != b);
        // The text stays as it was written; comparing does not depend on bringing it into a
        // standard form.
        QCOMPARE(a.text(), lower);
    }

    void refusesVersionTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("v prefix") << "v1.0";
        QTest::newRow("empty part") << "1..0";
        QTest::newRow("trailing dot") << "1.0.";
        QTest::newRow("leading zero") << "1.01";
        QTest::newRow("blank") << "1.0 ";
        QTest::newRow("empty pre-release") << "1.0-";
        QTest::newRow("pre-release leading zero") << "1.0-rc.01";
        QTest::newRow("empty build") << "1.0+";
        QTest::newRow("over 64 bits") << "18446744073709551616";
        // U+0661 is a decimal digit in Unicode, so a check with QChar::isDigit would accept it;
        // only 0 to 9 may count.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("1.\u0661");
        QTest::newRow("65 characters") << "1." + QString(63, u'1');
    }
    void refusesVersionTexts()
    {
        QFETCH(QString, text);
        QVERIFY(!UpdateVersion::parse(text));
    }

    void acceptsAVersionOf64Characters()
    {
        // Four characters and 60 more make 64, the longest text accepted; the row with 65
        // characters in refusesVersionTexts_data is the other side of this limit.
        QVERIFY(UpdateVersion::parse("1.0-" + QString(60, u'a')));
    }

    void choosesTheUpdate_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("skipped");  // empty: none
        QTest::addColumn<UpdateCheckKind>("kind");
        QTest::addColumn<QString>("chosen");  // empty: none
        const auto user = UpdateCheckKind::userInitiated;
        const auto scheduled = UpdateCheckKind::scheduled;
        QTest::newRow("newer") << QStringList{"1.1"} << "1.0" << "" << scheduled << "1.1";
        QTest::newRow("equal") << QStringList{"1.0"} << "1.0" << "" << user << "";
        QTest::newRow("equal with more parts") << QStringList{"1.0.0"} << "1.0" << "" << user << "";
        QTest::newRow("older") << QStringList{"0.9", "1.0-rc.1"} << "1.0" << "" << user << "";
        // The newest is neither the first nor the last in the feed, and 1.10 only wins when the
        // parts are compared as numbers.
        QTest::newRow("the newest of several") << QStringList{"1.2", "1.10", "0.5", "1.9"} << "1.1" << "" << user
                                               << "1.10";
        QTest::newRow("the release above its pre-release") << QStringList{"2.0-rc.1"} << "2.0-beta.3" << "" << user
                                                           << "2.0-rc.1";
        // The two versions are equal in value, so the text tells which was chosen: a later item
        // replaces an earlier one only if it is strictly newer.
        QTest::newRow("the first of equal versions") << QStringList{"1.1", "1.1.0"} << "1.0" << "" << user << "1.1";
        QTest::newRow("empty feed") << QStringList{} << "1.0" << "" << user << "";
        QTest::newRow("skipped, scheduled") << QStringList{"1.2"} << "1.0" << "1.2" << scheduled << "";
        // A skipped version is held back from scheduled checks only; a user who asks is offered it
        // again.
        QTest::newRow("skipped, user-initiated") << QStringList{"1.2"} << "1.0" << "1.2" << user << "1.2";
        // The skipped version is compared by value, so 1.2 also covers 1.2.0.
        QTest::newRow("skipped as written otherwise") << QStringList{"1.2.0"} << "1.0" << "1.2" << scheduled << "";
        // Skipping sets a floor and does not merely strike out one version: if only 1.2 were left
        // out, the check would fall back to offering 1.1.
        QTest::newRow("skipped silences an older one") << QStringList{"1.1", "1.2"} << "1.0" << "1.2" << scheduled
                                                       << "";
        QTest::newRow("newer than the skipped") << QStringList{"1.2", "1.3"} << "1.0" << "1.2" << scheduled << "1.3";
        // A skipped version older than the running one has no effect, as whatever is newer than
        // 1.0 is also newer than 0.9.
        QTest::newRow("skipped below the running version") << QStringList{"1.1"} << "1.0" << "0.9" << scheduled
                                                           << "1.1";
    }
    void choosesTheUpdate()
    {
        QFETCH(QStringList, offered);
        QFETCH(QString, running);
        QFETCH(QString, skipped);
        QFETCH(UpdateCheckKind, kind);
        QFETCH(QString, chosen);
        const UpdateFeed parsed = parseUpdateFeed(feed(items(offered)));
        // Each offered version must have been read. Otherwise a row that expects no update could
        // pass because its item was skipped by the parser.
        QCOMPARE(parsed.items.size(), offered.size());
        const std::optional<UpdateVersion> skippedVersion =
            skipped.isEmpty() ? std::nullopt : std::optional(version(skipped));
        const auto update = chooseUpdate(parsed.items, version(running), skippedVersion, kind);
        // No update is shown as an empty string, which matches the empty `chosen` of the rows that
        // expect none.
        QCOMPARE(update ? update->version.text() : QString(), chosen);
    }
};

ZARN_TEST_GUILESS_MAIN(UpdateFeedTest)
#include "tst_UpdateFeed.moc"

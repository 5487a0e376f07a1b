/*
 * Checks which links an opener hands on to the desktop, by scheme, by host and by whether mail
 * links are allowed. Each row is parsed into a QUrl and given to a recording opener, whose return
 * value and list of handed-over links must both agree with the row.
 */
#include "Platform/LinkOpener.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/RecordingLinkOpener.h"

#include <QtTest>

using RecordingOpener = ZarnTest::RecordingLinkOpener;

class LinkOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void onlyWebLinksReachTheDesktop_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowMailto");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/a?b=c" << false << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/" << false << true;
        // QUrl turns the scheme into lower case while parsing, so upper-case and mixed-case links
        // count as web links.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << false << true;
        QTest::newRow("mixed-case scheme") << "Http://example.com/" << false << true;
        // The near misses from here on differ from an allowed scheme by a few characters at one
        // end. They fail only if the whole scheme is compared, not its beginning or end.
        QTest::newRow("longer scheme") << "httpx://example.com/" << false << false;
        QTest::newRow("scheme with a suffix") << "https-evil://example.com/" << false << false;
        QTest::newRow("upper-case longer scheme") << "HTTPS-EVIL://example.com/" << false << false;
        QTest::newRow("shorter scheme") << "htt://example.com/" << false << false;
        QTest::newRow("scheme with a prefix") << "xhttps://example.com/" << false << false;
        QTest::newRow("longer mail scheme") << "mailtox:help@example.com" << true << false;
        QTest::newRow("upper-case mail scheme") << "MAILTO:help@example.com" << true << true;
        // Three slashes leave the host empty, and a web scheme alone is not enough.
        QTest::newRow("no host") << "https:///path" << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
        QTest::newRow("own scheme") << "zarn://callback" << false << false;
        QTest::newRow("relative") << "/just/a/path" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("mailto, not allowed") << "mailto:help@example.com" << false << false;
        QTest::newRow("mailto, allowed") << "mailto:help@example.com" << true << true;
        QTest::newRow("mailto without address") << "mailto:" << true << false;
    }

    void onlyWebLinksReachTheDesktop()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowMailto);
        QFETCH(bool, opened);
        RecordingOpener opener;
        const QUrl url(link);
        QCOMPARE(opener.open(url, allowMailto), opened);
        // The link must arrive unchanged and exactly once. A refused link must leave no trace, so
        // a false return value after handing it over would fail too.
        QCOMPARE(opener.handedOver, opened ? QList<QUrl>{url} : QList<QUrl>{});
    }
};

ZARN_TEST_GUILESS_MAIN(LinkOpenerTest)
#include "tst_LinkOpener.moc"

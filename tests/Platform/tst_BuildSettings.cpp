// Which update feed and key a build uses: the ones it was configured with,
// whatever the environment of whoever starts it says; the environment's only
// in a build configured with neither (the run command's local feed).
#include "Platform/BuildSettings.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using Platform::BuildSettings::UpdateSource;

class BuildSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void updateSourceIsTheBuildsWhenItHasOne_data()
    {
        // The first four columns are the inputs, the last two the expected result; an empty array
        // stands for a value that is not set.
        QTest::addColumn<QByteArray>("builtFeed");
        QTest::addColumn<QByteArray>("builtKey");
        QTest::addColumn<QByteArray>("environmentFeed");
        QTest::addColumn<QByteArray>("environmentKey");
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        const QByteArray builtFeed = "https://zarn.example/releases/feed.xml";
        const QByteArray builtKey = "QnVpbHRLZXlCdWlsdEtleUJ1aWx0S2V5QnVpbHRLZXk=";
        const QByteArray otherFeed = "http://127.0.0.1:8080/updates/feed.xml";
        const QByteArray otherKey = "T3RoZXJLZXlPdGhlcktleU90aGVyS2V5T3RoZXJLZXk=";
        QTest::newRow("built with both, the environment names others")
            << builtFeed << builtKey << otherFeed << otherKey << QString::fromUtf8(builtFeed) << QString::fromUtf8(builtKey);
        // One built value is enough to shut the environment out. The feed stays empty here
        // although the environment names one, so a built key is not paired with a feed from
        // elsewhere.
        QTest::newRow("built with a key only, the environment names a feed and a key")
            << QByteArray() << builtKey << otherFeed << otherKey << QString() << QString::fromUtf8(builtKey);
        // The same rule the other way round: the environment's key must not be joined to the built
        // feed.
        QTest::newRow("built with a feed only, the environment names a key")
            << builtFeed << QByteArray() << QByteArray() << otherKey << QString::fromUtf8(builtFeed) << QString();
        // Of the rows here that name something in the environment, this is the one where it is
        // used, as both built values are empty.
        QTest::newRow("built with neither, the environment names both")
            << QByteArray() << QByteArray() << otherFeed << otherKey << QString::fromUtf8(otherFeed)
            << QString::fromUtf8(otherKey);
        QTest::newRow("built with neither, nothing in the environment")
            << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QString() << QString();
    }
    void updateSourceIsTheBuildsWhenItHasOne()
    {
        QFETCH(QByteArray, builtFeed);
        QFETCH(QByteArray, builtKey);
        QFETCH(QByteArray, environmentFeed);
        QFETCH(QByteArray, environmentKey);
        QFETCH(QString, feed);
        QFETCH(QString, key);
        // Both variables are written for each row, since they belong to the process and a value
        // from the row before would otherwise carry over.
        qputenv("ZARN_UPDATE_FEED_URL", environmentFeed);
        qputenv("ZARN_UPDATE_PUBLIC_KEY", environmentKey);
        // constData() on a null array points to an empty string, not to null, so "not configured"
        // reaches the function as "". The arrays are locals that outlive the call.
        const UpdateSource source = Platform::BuildSettings::updateSource(builtFeed.constData(), builtKey.constData());
        // QString treats null and empty as equal, so the rows expecting QString() accept either
        // form.
        QCOMPARE(source.feedURL, feed);
        QCOMPARE(source.publicKey, key);
    }
};

ZARN_TEST_GUILESS_MAIN(BuildSettingsTest)
#include "tst_BuildSettings.moc"

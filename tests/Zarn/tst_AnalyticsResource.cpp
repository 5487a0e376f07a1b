// The analytics resource that the build writes, read back by the analytics service.
#include "Platform/AnalyticsService.h"

#include "tests/support/GuardedTestMain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class AnalyticsResourceTest : public QObject {
    Q_OBJECT

    // Runs the build's own step, as a configuration with these settings does.
    static bool writeResource(const QString& output, const QString& endpoint, const QString& apiKey)
    {
        QProcess cmake;
        // The -D definitions stand before -P because CMake's script mode needs them set before the
        // script runs. QProcess passes the list without a shell, so quotes, ampersands and
        // semicolons reach CMake unchanged.
        cmake.start(QStringLiteral(ZARN_CMAKE_COMMAND),
                    {QStringLiteral("-DTEMPLATE=" ZARN_ANALYTICS_TEMPLATE), QStringLiteral("-DOUTPUT=") + output,
                     QStringLiteral("-DENDPOINT=") + endpoint, QStringLiteral("-DAPI_KEY=") + apiKey,
                     QStringLiteral("-P"), QStringLiteral(ZARN_ANALYTICS_MODULE)});
        // waitForFinished() also returns false when the program could not be started or runs
        // longer than 60 seconds. The exit code only has meaning after a normal exit, so that is
        // tested before it.
        if (!cmake.waitForFinished(60000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
            qWarning() << cmake.readAllStandardError();
            return false;
        }
        return true;
    }

private slots:
    void keepsEveryValueExactly_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("apiKey");
        QTest::newRow("plain") << QStringLiteral("https://collector.example.test/v1/events") << QStringLiteral("key-123");
        // The key contains text that already looks escaped: "&amp;" must come back as those five
        // characters, not as a single "&".
        QTest::newRow("XML characters") << QStringLiteral("https://collector.example.test/e?a=1&b='2'")
                                        << QStringLiteral("a&b<c>\"d'e]]>&amp;");
        // A semicolon separates list items in CMake, so the endpoint must not be split at it. The
        // missing key is passed as an empty definition and compares equal to an empty string when
        // read back.
        QTest::newRow("list separator and no key") << QStringLiteral("http://127.0.0.1:8080/a;b") << QString();
    }

    void keepsEveryValueExactly()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, apiKey);
        QTemporaryDir dir;
        // The test does not create the resources directory, so the build step has to.
        const QString output = dir.filePath(QStringLiteral("resources/AnalyticsService-Info.plist"));
        QVERIFY(writeResource(output, endpoint, apiKey));

        const auto options = Platform::AnalyticsOptions::fromPropertyList(output);
        QVERIFY2(options.has_value(), qPrintable(QString::fromUtf8([&] {
                     QFile file(output);
                     return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
                 }())));
        // Strict parsing does not repair a malformed endpoint, so the comparison is with the URL
        // exactly as given.
        QCOMPARE(options->endpoint, QUrl(endpoint, QUrl::StrictMode));
        QCOMPARE(options->apiKey, apiKey);
    }

    // Clearing the endpoint must not leave the resource of the earlier
    // configuration in the build tree, where the program would still find it.
    void clearingTheEndpointRemovesTheResource()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("resources/AnalyticsService-Info.plist"));
        QVERIFY(writeResource(output, QStringLiteral("https://collector.example.test/v1/events"), QStringLiteral("k")));
        // Proves that the first run wrote the file, so its absence at the end is the work of the
        // second run, which gets an empty endpoint and the same output path.
        QVERIFY(QFile::exists(output));
        QVERIFY(writeResource(output, QString(), QStringLiteral("k")));
        QVERIFY(!QFile::exists(output));
    }
};

ZARN_TEST_GUILESS_MAIN(AnalyticsResourceTest)
#include "tst_AnalyticsResource.moc"

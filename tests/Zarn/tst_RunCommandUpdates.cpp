// The run command's embedded default of the updater: with the local catalogue
// and no update settings, zarn gets the catalogue's update feed and the public
// half of the local services' release key, and the feed offers the build's
// release archive (and one given to offer), signed with that key.
#include "RunScriptTesting.h"

#include "Platform/BuildSettings.h"
#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "tests/support/DeadlineWait.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ReleaseFiles.h"
#include "tests/support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using ZarnTest::procFile;
using ZarnTest::processExists;
using ZarnTest::RunProcesses;
using ZarnTest::waitForRun;

namespace {

QByteArray download(const QUrl& url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    return finished.wait(60000) && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

}  // namespace

class RunCommandUpdatesTest : public QObject {
    Q_OBJECT

private slots:
    void givesZarnTheLocalUpdateFeed_data()
    {
        QTest::addColumn<QString>("offered");  // ZARN_OFFER_UPDATE's version; none when empty
        QTest::addColumn<bool>("tampered");    // ZARN_OFFER_UPDATE_TAMPERED
        QTest::newRow("the running version") << QString() << false;
        QTest::newRow("an offered update") << QStringLiteral("9.9.9") << false;
        QTest::newRow("a tampered update") << QStringLiteral("9.9.9") << true;
    }

    // The feed of the catalogue, with the running version's archive (and the
    // offered one) signed with the key of the local services, whose public
    // half alone reaches zarn; the archive is made again only when the build
    // changed.
    void givesZarnTheLocalUpdateFeed()
    {
        QFETCH(QString, offered);
        QFETCH(bool, tampered);
        ZarnTest::TestEnvironment environment;
        QTemporaryDir folder;
        QMap<QString, QString> added;
        QString offeredArchive;
        if (!offered.isEmpty()) {
            offeredArchive = ZarnTest::makeReleaseArchive(folder.path(), offered, {{QStringLiteral("bin/zarn"), "zarn"}});
            added.insert(QStringLiteral("ZARN_OFFER_UPDATE"), offeredArchive);
            if (tampered) added.insert(QStringLiteral("ZARN_OFFER_UPDATE_TAMPERED"), QStringLiteral("1"));
        }
        // Without an offer, a second run shows that the first one's archive is kept.
        for (int attempt = 0; attempt < (offered.isEmpty() ? 2 : 1); ++attempt) {
            QProcess script;
            ZarnTest::startRunScript(script, environment, {}, {}, added);
            const RunProcesses run = waitForRun(script, environment, attempt);
            QVERIFY(run.zarn > 0 && run.catalogueURL.isValid());
            // The second run finds the archive of the first.
            if (attempt == 1) QVERIFY2(!run.errors.contains(QStringLiteral("Making the release archive")), qPrintable(run.errors));

            const QString keyFile = environment.dataHome() + QStringLiteral("/zarn-local-services/update-key.pem");
            QCOMPARE(QFileInfo(keyFile).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            const ZarnTest::ProgramRun der = ZarnTest::runProgram(
                QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout"),
                                            QStringLiteral("-outform"), QStringLiteral("DER")});
            const QByteArray publicKey = der.output.right(32).toBase64();
            const QList<QByteArray> zarnEnvironment = procFile(run.zarn, QStringLiteral("environ")).split('\0');
            const QUrl feedURL(run.catalogueURL.toString() + QStringLiteral("/updates/feed.xml"));
            QVERIFY(zarnEnvironment.contains("ZARN_UPDATE_FEED_URL=" + feedURL.toEncoded()));
            QVERIFY(zarnEnvironment.contains("ZARN_UPDATE_PUBLIC_KEY=" + publicKey));
            // The private key is the catalogue's only, and in no log.
            QFile pem(keyFile);
            QVERIFY(pem.open(QIODevice::ReadOnly));
            const QByteArray keyBody = pem.readAll().split('\n').value(1);
            QVERIFY(keyBody.size() > 20);
            QVERIFY(!procFile(run.zarn, QStringLiteral("environ")).contains(keyBody));
            QVERIFY(!procFile(run.zarn, QStringLiteral("environ")).contains("update-key.pem"));
            QVERIFY(!run.errors.contains(QString::fromLatin1(keyBody)));
            QVERIFY(!environment.zarnLog().contains(QString::fromLatin1(keyBody)));

            const Platform::UpdateFeed feed = Platform::parseUpdateFeed(download(feedURL));
            QStringList versions;
            for (const Platform::UpdateItem& item : feed.items) versions << item.version.text();
            const QString running = Platform::BuildSettings::shortVersion();
            QCOMPARE(versions, offered.isEmpty() ? QStringList{running} : (QStringList{offered, running}));
            const auto key = Platform::UpdatePublicKey::fromBase64(QString::fromLatin1(publicKey));
            for (const Platform::UpdateItem& item : feed.items) {
                const QString saved = folder.filePath(QStringLiteral("downloaded"));
                QFile file(saved);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(download(item.enclosure.url));
                file.close();
                const bool changed = tampered && item.version.text() == offered;
                QCOMPARE(Platform::verifyUpdateFile(saved, item.enclosure, key),
                         changed ? Platform::UpdateFileCheck::badSignature : Platform::UpdateFileCheck::verified);
            }
            // The running version's archive is the build's release archive.
            QCOMPARE(feed.items.last().enclosure.length,
                     QFileInfo(QStringLiteral(ZARN_BUILD_DIR "/release/zarn-%1-linux-x86_64.tar.xz").arg(running)).size());

            script.terminate();
            QVERIFY(script.waitForFinished(60000));
            QCOMPARE(script.exitCode(), 0);
            QVERIFY(!processExists(run.catalogue));
        }
    }

    // An update quits zarn and starts the new version: the services stay up
    // for a zarn with this run's feed, and a signal to the run reaches it. (A
    // small script named zarn stands in for the new version here.)
    void keepsTheServicesForAZarnAnUpdateStarted()
    {
        ZarnTest::TestEnvironment environment;
        QTemporaryDir folder;
        QProcess script;
        ZarnTest::startRunScript(script, environment, {});
        const RunProcesses run = waitForRun(script, environment, 0);
        QVERIFY(run.zarn > 0 && run.catalogue > 0);

        const QString newVersion = folder.filePath(QStringLiteral("zarn"));
        QFile file(newVersion);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.1; done\n");
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QProcessEnvironment zarnEnvironment;
        for (const QByteArray& entry : procFile(run.zarn, QStringLiteral("environ")).split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0) zarnEnvironment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
        }
        QProcess relaunch;
        relaunch.setProgram(newVersion);
        relaunch.setProcessEnvironment(zarnEnvironment);
        qint64 relaunched = 0;
        QVERIFY(relaunch.startDetached(&relaunched));
        const auto endLeftover = qScopeGuard([relaunched] {
            if (ZarnTest::processRuns(relaunched)) ::kill(static_cast<pid_t>(relaunched), SIGKILL);
        });

        ::kill(static_cast<pid_t>(run.zarn), SIGTERM);
        QString errors;
        const QString handedOver = QStringLiteral("An update started zarn anew (process %1)").arg(relaunched);
        ZARN_TRY_VERIFY2_WITHIN((errors += QString::fromUtf8(script.readAllStandardError())).contains(handedOver),
                                  qPrintable(errors), 60000);
        QVERIFY(!processExists(run.zarn));
        QTest::qWait(1000);
        QVERIFY(ZarnTest::processRuns(run.catalogue));
        QCOMPARE(script.state(), QProcess::Running);

        script.terminate();
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitCode(), 0);
        QVERIFY(!ZarnTest::processRuns(relaunched));
        QVERIFY(!processExists(run.catalogue));
    }
};

ZARN_TEST_GUILESS_MAIN(RunCommandUpdatesTest)
#include "tst_RunCommandUpdates.moc"

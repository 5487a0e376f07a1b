// Runs the README's run command, scripts/run.sh, as a user would: without an
// API host and identity endpoint it brings the local catalogue server and
// identity service up for zarn and takes them down again whichever is stopped;
// a second run meanwhile finds their folder in use; with a host it starts zarn
// alone. With the local catalogue, zarn checks for updates in its feed.
#include "RunScriptTesting.h"

#include "Platform/BuildSettings.h"
#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "tests/support/ReleaseFiles.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>

using ZarnTest::childRunning;
using ZarnTest::procFile;
using ZarnTest::processExists;
using ZarnTest::processRuns;
using ZarnTest::runs;

namespace {

bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(10000) && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

const QString kConfigReceived = QStringLiteral("]: Received user config: RemoteConfig(");

// The processes a run started, as its script announces them.
struct RunProcesses {
    qint64 catalogue = 0;
    qint64 identity = 0;
    qint64 zarn = 0;
    QUrl catalogueURL;
    QString errors;  // what the script said until then
};

// Waits until the run has started its services and zarn is up.
RunProcesses waitForRun(QProcess& script, const ZarnTest::TestEnvironment& environment, int configsBefore)
{
    RunProcesses run;
    const QRegularExpression catalogue(QStringLiteral("Local catalogue: \\S+ \\(process (\\d+)\\)"));
    const QRegularExpression identity(QStringLiteral("Local identity service: \\S+ \\(process (\\d+)\\)"));
    QString errors;
    QDeadlineTimer deadline(300000);
    if (!script.waitForStarted()) return run;
    while (!deadline.hasExpired() && script.state() == QProcess::Running &&
           environment.zarnLog().count(kConfigReceived) <= configsBefore) {
        script.waitForReadyRead(100);
        errors += QString::fromUtf8(script.readAllStandardError());
    }
    errors += QString::fromUtf8(script.readAllStandardError());
    if (environment.zarnLog().count(kConfigReceived) <= configsBefore) {
        qWarning().noquote() << errors;
        return run;
    }
    run.errors = errors;
    run.catalogue = catalogue.match(errors).captured(1).toLongLong();
    run.catalogueURL = QUrl(QRegularExpression(QStringLiteral("Local catalogue: (\\S+) ")).match(errors).captured(1));
    run.identity = identity.match(errors).captured(1).toLongLong();
    run.zarn = childRunning(script.processId(), QStringLiteral(ZARN_EXECUTABLE));
    return run;
}

QByteArray download(const QUrl& url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    return finished.wait(60000) && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

}  // namespace

class RunScriptTest : public QObject {
    Q_OBJECT

private slots:
    void runsZarnAgainstTheLocalCatalogueAndStopsIt_data()
    {
        QTest::addColumn<bool>("signalScript");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("zarn terminated") << false << int(SIGTERM);
        QTest::newRow("script interrupted") << true << int(SIGINT);
        QTest::newRow("script terminated") << true << int(SIGTERM);
    }

    void runsZarnAgainstTheLocalCatalogueAndStopsIt()
    {
        QFETCH(bool, signalScript);
        QFETCH(int, signalNumber);
        ZarnTest::TestEnvironment environment;
        // Folders an earlier version made readable by others.
        const QString folder = environment.dataHome() + QStringLiteral("/zarn-local-services");
        const QString identityFolder = folder + QStringLiteral("/identity");
        QVERIFY(QDir().mkpath(identityFolder));
        const auto readableByOthers = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                                      QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        for (const QString& made : {folder, identityFolder}) QVERIFY(QFile::setPermissions(made, readableByOthers));
        QProcess script;
        ZarnTest::startRunScript(script, environment, {});
        QVERIFY(script.waitForStarted());

        const QRegularExpression started(QStringLiteral("Local catalogue: (\\S+) \\(process (\\d+)\\)"));
        QString errors;
        QRegularExpressionMatch match;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (errors += QString::fromUtf8(script.readAllStandardError()), (match = started.match(errors)).hasMatch()),
            qPrintable(errors), 300000);
        const QUrl origin(match.captured(1));
        const qint64 serverPid = match.captured(2).toLongLong();
        QCOMPARE(origin.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(origin.port() > 0);
        // The identity service comes first: the catalogue checks its tokens.
        const QRegularExpressionMatch identity =
            QRegularExpression(QStringLiteral("Local identity service: (\\S+) \\(process (\\d+)\\)")).match(errors);
        QVERIFY2(identity.hasMatch(), qPrintable(errors));
        const QUrl identityOrigin(identity.captured(1));
        const qint64 identityPid = identity.captured(2).toLongLong();
        QCOMPARE(identityOrigin.host(), QStringLiteral("127.0.0.1"));
        // The service's library finds the Node.js it runs on supported.
        QVERIFY2(!errors.contains(QStringLiteral("Unsupported runtime")), qPrintable(errors));
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        QCOMPARE(QFileInfo(folder).permissions(), ownerOnly);
        QCOMPARE(QFileInfo(identityFolder).permissions(), ownerOnly);

        QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(kConfigReceived), qPrintable(environment.zarnLog()), 60000);
        const qint64 zarnPid = childRunning(script.processId(), QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarnPid > 0);

        // One secret for both, made for this run, in their environments and
        // on neither command line.
        const QByteArray name = QByteArrayLiteral("ZARN_PUBLIC_API_SECRET=");
        QByteArray secret;
        for (const QByteArray& entry : procFile(serverPid, QStringLiteral("environ")).split('\0'))
            if (entry.startsWith(name)) secret = entry.mid(name.size());
        QVERIFY(secret.size() >= 32);
        QVERIFY(procFile(zarnPid, QStringLiteral("environ")).split('\0').contains(name + secret));
        QVERIFY(procFile(zarnPid, QStringLiteral("environ"))
                    .split('\0')
                    .contains("ZARN_IDENTITY_ENDPOINT=" + identityOrigin.toString().toUtf8()));
        QVERIFY(!procFile(serverPid, QStringLiteral("cmdline")).contains(secret));
        QVERIFY(!procFile(zarnPid, QStringLiteral("cmdline")).contains(secret));

        ::kill(static_cast<pid_t>(signalScript ? script.processId() : zarnPid), signalNumber);
        QVERIFY(script.waitForFinished(60000));
        // zarn's own status, whichever of the two got the signal.
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 0);
        QVERIFY(!processExists(zarnPid));
        QVERIFY(!processExists(serverPid));
        QVERIFY(portRefuses(static_cast<quint16>(origin.port())));
        QVERIFY(!processExists(identityPid));
        QVERIFY(portRefuses(static_cast<quint16>(identityOrigin.port())));
        // zarn was asked to quit, whichever of the two got the signal.
        QVERIFY2(environment.zarnLog().contains(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)),
                 qPrintable(environment.zarnLog()));
    }

    // A run asked to end (twice, impatiently) while its zarn is slow to quit
    // (held here) waits for that zarn: the services stay up until it has
    // ended, and the run ends with zarn's status.
    void aSignalledRunWaitsForItsZarnToEnd()
    {
        ZarnTest::TestEnvironment environment;
        QProcess script;
        ZarnTest::startRunScript(script, environment, {});
        const RunProcesses run = waitForRun(script, environment, 0);
        QVERIFY(run.catalogue > 0 && run.identity > 0 && run.zarn > 0);
        const auto endLeftovers = qScopeGuard([run] {
            ::kill(static_cast<pid_t>(run.zarn), SIGCONT);
        });

        QCOMPARE(::kill(static_cast<pid_t>(run.zarn), SIGSTOP), 0);
        // Stopped before the script is signalled: what it passes on then
        // waits, as one request, until zarn goes on.
        const auto stopped = [&] {
            const QByteArray stat = procFile(run.zarn, QStringLiteral("stat"));
            const qsizetype nameEnd = stat.lastIndexOf(')');
            return nameEnd > 0 && stat.size() > nameEnd + 2 && stat.at(nameEnd + 2) == 'T';
        };
        QTRY_VERIFY(stopped());
        ::kill(static_cast<pid_t>(script.processId()), SIGTERM);
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(script.processId()), SIGINT);
        QVERIFY(!script.waitForFinished(2000));
        QVERIFY(processRuns(run.catalogue) && processRuns(run.identity));

        QCOMPARE(::kill(static_cast<pid_t>(run.zarn), SIGCONT), 0);
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QVERIFY2(script.exitCode() == 0, qPrintable(QStringLiteral("status %1\n%2").arg(script.exitCode()).arg(environment.zarnLog())));
        QVERIFY(!processExists(run.zarn) && !processExists(run.catalogue) && !processExists(run.identity));
        QCOMPARE(environment.zarnLog().count(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)), 1);
    }

    // The same folders: the second run says so and leaves the first alone.
    void aSecondRunFindsTheFolderInUse()
    {
        ZarnTest::TestEnvironment environment;
        QProcess first;
        ZarnTest::startRunScript(first, environment, {});
        QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(kConfigReceived), qPrintable(environment.zarnLog()), 300000);

        QProcess second;
        ZarnTest::startRunScript(second, environment, {});
        QVERIFY(second.waitForFinished(300000));
        QCOMPARE(second.exitCode(), 1);
        const QString errors = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Another run of zarn uses the local services in ") + environment.dataHome() +
                                 QStringLiteral("/zarn-local-services; quit that one first.")),
                 qPrintable(errors));
        QVERIFY(!errors.contains(QStringLiteral("Local catalogue")));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(60000));
    }

    // A run command killed outright (kill -9) takes zarn and both services
    // with it, and the next run starts.
    void aKilledRunEndsItsProcessesAndTheNextRunStarts()
    {
        ZarnTest::TestEnvironment environment;
        QProcess killed;
        ZarnTest::startRunScript(killed, environment, {});
        const RunProcesses first = waitForRun(killed, environment, 0);
        QVERIFY(first.catalogue > 0 && first.identity > 0 && first.zarn > 0);
        // Whatever outlives a failure here is ended with the test.
        const auto endLeftovers = qScopeGuard([first] {
            for (const qint64 pid : {first.catalogue, first.identity, first.zarn})
                if (processRuns(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        });

        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(first.zarn), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(first.catalogue) && !processRuns(first.identity), 60000);
        QVERIFY2(environment.zarnLog().contains(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)),
                 qPrintable(environment.zarnLog()));

        QProcess next;
        ZarnTest::startRunScript(next, environment, {});
        const RunProcesses second = waitForRun(next, environment, 1);
        QVERIFY(second.catalogue > 0 && second.identity > 0 && second.zarn > 0);
        next.terminate();
        QVERIFY(next.waitForFinished(60000));
        QVERIFY(!processExists(second.zarn) && !processExists(second.catalogue) && !processExists(second.identity));
    }

    void givesZarnTheLocalUpdateFeed_data()
    {
        QTest::addColumn<QString>("offered");  // ZARN_OFFER_UPDATE's version; none when empty
        QTest::newRow("the running version") << QString();
        QTest::newRow("an offered update") << QStringLiteral("9.9.9");
    }

    // The feed of the catalogue, with the running version's archive (and the
    // offered one) signed with the key of the local services, whose public
    // half alone reaches zarn; the archive is made again only when the build
    // changed.
    void givesZarnTheLocalUpdateFeed()
    {
        QFETCH(QString, offered);
        ZarnTest::TestEnvironment environment;
        QTemporaryDir folder;
        QMap<QString, QString> added;
        QString offeredArchive;
        if (!offered.isEmpty()) {
            offeredArchive = ZarnTest::makeReleaseArchive(folder.path(), offered, {{QStringLiteral("bin/zarn"), "zarn"}});
            added.insert(QStringLiteral("ZARN_OFFER_UPDATE"), offeredArchive);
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
                QCOMPARE(Platform::verifyUpdateFile(saved, item.enclosure, key), Platform::UpdateFileCheck::verified);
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

    void startsZarnAloneWithAConfiguredHostAndIdentityEndpoint()
    {
        ZarnTest::TestEnvironment environment;
        QProcess script;
        ZarnTest::startRunScript(script, environment, ZarnTest::closedLoopbackOrigin(), ZarnTest::closedLoopbackOrigin());
        QVERIFY(script.waitForStarted());

        QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(QStringLiteral("]: Fetch config failed: ")),
                                  qPrintable(environment.zarnLog()), 300000);
        // The script has become zarn.
        QVERIFY(runs(script.processId(), QStringLiteral(ZARN_EXECUTABLE)));
        const QString errors = QString::fromUtf8(script.readAllStandardError());
        QVERIFY(!errors.contains(QStringLiteral("Local catalogue")));
        QVERIFY(!errors.contains(QStringLiteral("Local identity service")));

        script.terminate();
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(RunScriptTest)
#include "tst_RunScript.moc"

// The application set-up as launches see it: each case starts the set-up probe
// as a separate process, against the Secret Service of the test session.
#include "Platform/UserDefaults.h"
#include "Platform/UtcZone.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/Locales.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {
// The service attribute that the lookups, the clearing and the private keyring share. It has to
// match what the probe stores under: with another name the checks for a value would fail, and the
// checks for an empty result would pass without proving anything.
const QString kService = QStringLiteral("me.pelvox.Zarn");

using ZarnTest::ProbeRun;
using ZarnTest::runProbe;

// Asks the Secret Service through a separate command-line tool, so that a stored value is
// confirmed without the program's own keychain code. A missing entry and a tool that does not
// start both give an empty string; trimming drops a line end after the value.
QString secretToolLookup(const QString& key)
{
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), kService,
                                                 QStringLiteral("key"), key});
    lookup.waitForFinished(10000);
    return QString::fromUtf8(lookup.readAllStandardOutput()).trimmed();
}

// Matches on the service alone, without a key, so the identifier and the last-launch entries go
// together.
void clearKeychainService()
{
    QProcess clear;
    clear.start(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("service"), kService});
    clear.waitForFinished(10000);
}

// The report nests a suite value as key, then type, then text, for example "$env_envVersion",
// "int", "1". A missing key or another type yields an undefined value, whose toString() is empty,
// so a comparison fails instead of crashing. Numbers arrive as text too, which is why callers use
// toString() even for "int" and "double".
QJsonValue suiteValue(const ProbeRun& run, const QString& key, const QString& type)
{
    return run.report.value(QStringLiteral("suite")).toObject().value(key).toObject().value(type);
}
}  // namespace

// The cases share two pieces of state: the folders behind environment_ and the session's Secret
// Service, which outlives the probe processes. Launches within one case build on each other
// through both, while init() separates one case from the next.
class SetupTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so a row does
    // not see the settings, logs or keychain entries of the one before.
    void init()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        clearKeychainService();
    }

    // init() clears ahead of a case, so without this the entries of the last case would stay in
    // the session's keychain.
    void cleanupTestCase() { clearKeychainService(); }

    // Both launches get the same environment: what the second one reports as unchanged was stored
    // by the first, and what differs was rewritten.
    void firstAndSecondLaunch()
    {
        const ProbeRun first = runProbe(probe(), {QStringLiteral("setup")}, environment_->processEnvironment());
        QCOMPARE(first.exitCode, 0);
        const QString uuid = first.report.value(QStringLiteral("uuid")).toString();
        // Upper-case hexadecimal digits in groups of 8-4-4-4-12; the same identifier in lower case
        // would fail.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(uuid)
                    .hasMatch());
        QCOMPARE(secretToolLookup(QStringLiteral("$env_uuid")), uuid);

        QCOMPARE(suiteValue(first, QStringLiteral("$env_envVersion"), QStringLiteral("int")).toString(), QStringLiteral("1"));
        for (const QString& key : {QStringLiteral("$env_installVersion"), QStringLiteral("$env_lastVersion")})
            QCOMPARE(suiteValue(first, key, QStringLiteral("string")).toString(), QStringLiteral("1.0.0"));
        for (const QString& key : {QStringLiteral("$env_installEnv"), QStringLiteral("$env_lastEnv")})
            QCOMPARE(suiteValue(first, key, QStringLiteral("string")).toString(), QStringLiteral("store"));
        // The build's value is left open here. isString() still tells a stored value, even an
        // empty one, from a missing entry, which would be undefined.
        QVERIFY(suiteValue(first, QStringLiteral("$env_installBuild"), QStringLiteral("string")).isString());
        const QString installTime = suiteValue(first, QStringLiteral("$env_installTimestamp"), QStringLiteral("double")).toString();
        QVERIFY(!installTime.isEmpty());
        // The keychain holds its own record of the last launch under names without the "$env_"
        // prefix, whereas the identifier above carries the prefix there as well.
        QCOMPARE(secretToolLookup(QStringLiteral("lastVersion")), QStringLiteral("1.0.0"));
        QCOMPARE(secretToolLookup(QStringLiteral("lastEnv")), QStringLiteral("store"));
        QVERIFY(!secretToolLookup(QStringLiteral("lastBuild")).isEmpty());
        const QString firstKeychainTime = secretToolLookup(QStringLiteral("lastTimestamp"));
        // Requires digits on both sides of the point: "12.5" passes, "12" does not. The fraction
        // matters because the second launch follows within a short time and its stamp must compare
        // as greater.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(firstKeychainTime).hasMatch(),
                 qPrintable(firstKeychainTime));

        // The comparisons of the last-launch times below are strict, so the two launches must not
        // fall on the same instant.
        QTest::qWait(20);
        const ProbeRun second = runProbe(probe(), {QStringLiteral("setup")}, environment_->processEnvironment());
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.report.value(QStringLiteral("uuid")).toString(), uuid);
        // Compared as text, so the install time must survive the second launch unchanged to the
        // last digit, while the last-launch time has to move on.
        QCOMPARE(suiteValue(second, QStringLiteral("$env_installTimestamp"), QStringLiteral("double")).toString(), installTime);
        QVERIFY(suiteValue(second, QStringLiteral("$env_lastTimestamp"), QStringLiteral("double")).toString().toDouble() >
                suiteValue(first, QStringLiteral("$env_lastTimestamp"), QStringLiteral("double")).toString().toDouble());
        QVERIFY(secretToolLookup(QStringLiteral("lastTimestamp")).toDouble() > firstKeychainTime.toDouble());
    }

    void legacyValuesAreCopiedBeforeTheInstallStep()
    {
        // The old values carry no "$env_" prefix. They are set from the test's own process and
        // read by the probe, so they have to be in the suite's shared storage before the launch.
        auto* suite = Platform::UserDefaults::suite(QStringLiteral("group.com.tavelorn.zarn"));
        QVERIFY(suite);
        suite->set(QStringLiteral("installVersion"), QStringLiteral("0.9"));
        suite->set(QStringLiteral("language"), QStringLiteral("de"));
        const ProbeRun run = runProbe(probe(), {QStringLiteral("setup")}, environment_->processEnvironment());
        QCOMPARE(run.exitCode, 0);
        // This shows the order of the steps: had the install step run first, it would have found
        // no version and recorded 1.0.0, as on a plain first launch. The last version is still
        // 1.0.0, because it describes the current launch.
        QCOMPARE(suiteValue(run, QStringLiteral("$env_installVersion"), QStringLiteral("string")).toString(), QStringLiteral("0.9"));
        QCOMPARE(suiteValue(run, QStringLiteral("$env_language"), QStringLiteral("string")).toString(), QStringLiteral("de"));
        QCOMPARE(suiteValue(run, QStringLiteral("$env_lastVersion"), QStringLiteral("string")).toString(), QStringLiteral("1.0.0"));
    }

    void aCorruptSuiteIsReportedInTheLogAndKept()
    {
        const QString folder = environment_->configHome() + QStringLiteral("/zarn");
        QDir().mkpath(folder);
        QFile corrupt(folder + QStringLiteral("/group.com.tavelorn.zarn.json"));
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        // The first byte is 0x89, since the escape ends at "P", which is no hexadecimal digit.
        // Neither that byte nor the text after it can begin a JSON document.
        corrupt.write("\x89PNG not settings");
        // Closing flushes the buffered bytes, so the probe finds the damaged content and not an
        // empty file.
        corrupt.close();

        const ProbeRun run = runProbe(probe(), {QStringLiteral("setup")}, environment_->processEnvironment());
        QCOMPARE(run.exitCode, 0);
        const QString log = ZarnTest::readTextFile(run.report.value(QStringLiteral("currentLogFile")).toString());
        // startsWith() demands that the error is the very first log line, ahead of the ordinary
        // set-up lines.
        QVERIFY2(log.startsWith(QStringLiteral("[E] ")) && log.contains(QStringLiteral("is unreadable")), qPrintable(log));
        // The damaged file lives on under a suffixed name, exactly once. The next check shows that
        // set-up then carried on with usable settings.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("group.com.tavelorn.zarn.json.corrupt-*")}).size(), 1);
        QCOMPARE(suiteValue(run, QStringLiteral("$env_envVersion"), QStringLiteral("int")).toString(), QStringLiteral("1"));
    }

    // The extension probe shares the identifier through the keychain but leaves the suite and the
    // last-launch entries alone. The empty lookups count as proof because init() has cleared the
    // service beforehand.
    void anExtensionWritesOnlyTheIdentifier()
    {
        const ProbeRun run = runProbe(extensionProbe(), {QStringLiteral("setup")}, environment_->processEnvironment());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(secretToolLookup(QStringLiteral("$env_uuid")), run.report.value(QStringLiteral("uuid")).toString());
        QVERIFY(run.report.value(QStringLiteral("suite")).toObject().isEmpty());
        QVERIFY(secretToolLookup(QStringLiteral("lastVersion")).isEmpty());
    }

    void theIdentifierBeforeSetUpStopsTheProgram()
    {
        const ProbeRun run = runProbe(probe(), {QStringLiteral("uuid-before-setup")}, environment_->processEnvironment());
        // The program ends by a signal, not by a return from main, so the exit status is checked;
        // an exit code has no meaning after a crash.
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QVERIFY(run.standardError.contains("Please setup UserSettings first"));
    }

    void withoutASecretServiceTheIdentifierStaysStable()
    {
        QProcessEnvironment environment = environment_->processEnvironment();
        // A socket path that does not exist makes the connection to the session bus fail. Without
        // DISPLAY, D-Bus cannot look for a bus through X11 either.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zarn-bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        const ProbeRun first = runProbe(probe(), {QStringLiteral("setup")}, environment);
        const ProbeRun second = runProbe(probe(), {QStringLiteral("setup")}, environment);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(second.exitCode, 0);
        const QString uuid = first.report.value(QStringLiteral("uuid")).toString();
        QVERIFY(!uuid.isEmpty());
        // With no keychain to read from, the second launch can agree with the first only through
        // what was kept in the environment's files.
        QCOMPARE(second.report.value(QStringLiteral("uuid")).toString(), uuid);
        QVERIFY(first.report.value(QStringLiteral("keychain")).toObject().isEmpty());
        // This lookup runs in the test's own environment, on the real session bus, so it shows
        // that the probe did not reach that service after all.
        QVERIFY(secretToolLookup(QStringLiteral("$env_uuid")).isEmpty());
        const QString log = ZarnTest::readTextFile(first.report.value(QStringLiteral("currentLogFile")).toString());
        QVERIFY2(log.contains(QStringLiteral("[W] ")) && log.contains(QStringLiteral("Keychain unavailable")), qPrintable(log));
    }

    // A keychain that holds the identifier but answers only after the read's
    // time-out, at a first launch (no settings copy): this launch makes its
    // own, and once the keychain answers, its identifier is kept there and
    // becomes the settings copy, so the next launch is the installation again.
    void aSlowKeychainKeepsTheIdentifierItHolds()
    {
        // A keyring on a bus of its own can be paused without stalling the session's service,
        // which the other cases use.
        ZarnTest::PrivateKeyring keyring;
        QVERIFY2(keyring.isRunning(), qPrintable(keyring.failure()));
        const QString held = QStringLiteral("0B3B8F6C-2D6E-4C39-9A51-5C0F7A1E2B77");
        QVERIFY(keyring.store(kService, QStringLiteral("$env_uuid"), held));
        QProcessEnvironment environment = keyring.onThisBus(environment_->processEnvironment());
        environment.remove(QStringLiteral("DISPLAY"));

        // Storing the identifier needs a service that answers, so the pause comes after it, yet
        // before the launch, whose first read has to run into the time-out.
        keyring.pause();
        // Started directly and not through runProbe(), because the test has to resume the keyring
        // while the probe is still running.
        QProcess slow;
        slow.setProcessEnvironment(environment);
        slow.start(probe(), {QStringLiteral("setup-and-stay")});
        QVERIFY(slow.waitForStarted());
        // The report is a single line, so a complete line means set-up has finished. The macro
        // keeps the event loop turning while it waits, and its limit leaves room for the keychain
        // read to time out first.
        QTRY_VERIFY_WITH_TIMEOUT(slow.canReadLine(), 60000);
        const QJsonObject report = QJsonDocument::fromJson(slow.readLine()).object();
        QVERIFY(!report.value(QStringLiteral("uuid")).toString().isEmpty());
        keyring.resume();
        const QString suitePath = environment_->configHome() + QStringLiteral("/zarn/group.com.tavelorn.zarn.json");
        // Reads the file afresh at each call, since the polling below evaluates it repeatedly.
        // Text that does not parse, or lacks the entry, gives an empty string, so the wait simply
        // goes on.
        const auto suiteCopy = [&] {
            return QJsonDocument::fromJson(ZarnTest::readTextFile(suitePath).toUtf8())
                .object()
                .value(QStringLiteral("values"))
                .toObject()
                .value(QStringLiteral("$env_uuid"))
                .toObject()
                .value(QStringLiteral("string"))
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(suiteCopy(), held, 60000);
        // The end of its input lets the waiting probe finish. It comes after the settings copy has
        // changed, because that correction is made by the running process.
        slow.closeWriteChannel();
        QVERIFY(slow.waitForFinished(60000));
        QCOMPARE(slow.exitCode(), 0);
        QCOMPARE(keyring.lookup(kService, QStringLiteral("$env_uuid")), std::optional(held));

        const ProbeRun next = runProbe(probe(), {QStringLiteral("setup")}, environment);
        QCOMPARE(next.report.value(QStringLiteral("uuid")).toString(), held);
        QCOMPARE(keyring.lookup(kService, QStringLiteral("$env_uuid")), std::optional(held));
    }

    // The letters are the expected levels in log order, one per line: three lines for a release
    // run, and six with "debug", where D, V and D come ahead of the same three.
    void logFilesGoToTheContainer_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QStringList>("letters");
        QTest::newRow("release") << false << QStringList{QStringLiteral("I"), QStringLiteral("W"), QStringLiteral("E")};
        QTest::newRow("debug") << true
                               << QStringList{QStringLiteral("D"), QStringLiteral("V"), QStringLiteral("D"),
                                              QStringLiteral("I"), QStringLiteral("W"), QStringLiteral("E")};
    }

    void logFilesGoToTheContainer()
    {
        QFETCH(bool, debug);
        QFETCH(QStringList, letters);
        QProcessEnvironment environment = environment_->processEnvironment();
        // A zone far from UTC and a German locale make a local or localised time stamp visible; on
        // a machine set to UTC and English such a stamp would go unnoticed.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("America/Los_Angeles"));
        // A locale that is not installed would leave the probe in its default one, and the case
        // would pass without testing German at all.
        QVERIFY2(ZarnTest::localeIsInstalled(ZarnTest::kGermanLocale), ZarnTest::kMissingLocaleMessage);
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(ZarnTest::kGermanLocale));
        QStringList arguments{QStringLiteral("setup")};
        if (debug) arguments << QStringLiteral("debug");
        const ProbeRun run = runProbe(probe(), arguments, environment);
        QCOMPARE(run.exitCode, 0);
        const QString logFile = run.report.value(QStringLiteral("currentLogFile")).toString();
        QCOMPARE(QFileInfo(logFile).absolutePath(), environment_->dataHome() + QStringLiteral("/zarn/logs"));
        const QStringList lines = ZarnTest::readTextFile(logFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Also keeps letters[i] in range in the loop below.
        QCOMPARE(lines.size(), letters.size());
        // Level letter, date, time, six fraction digits, a literal +0000, then a name with a
        // number and a message that is not empty. The fraction follows a colon, not a point or
        // comma.
        const QRegularExpression shape(QStringLiteral(
            "^\\[([EWIDV])\\] \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{6}\\+0000 \\[[A-Za-z]+#\\d+\\]: .+$"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const auto match = shape.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(match.captured(1), letters[i]);
        }
        // The time stamp is UTC: it is within a minute of now in UTC.
        const QDateTime stamped = QDateTime::fromString(lines.last().mid(4, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The 19 characters after "[I] " are parsed without a zone, so their date and time are
        // relabelled as UTC, not converted. A stamp in Los Angeles time would be at least 7 hours,
        // or 25200 seconds, off and miss the limit of 60.
        QVERIFY(qAbs(QDateTime(stamped.date(), stamped.time(), Platform::utc()).secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }

    // What a launched program reports for the locale its session gives it.
    void localeCodesOfALaunch_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("language");
        // A language without a country gives US, not the country one might infer from it: "de" is
        // US here, while "de_DE" in the next row is DE.
        QTest::newRow("de") << "de" << "US" << "de";
        QTest::newRow("de_DE") << "de_DE" << "DE" << "de";
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8" << "DE" << "de";
        QTest::newRow("fr_CA") << "fr_CA.UTF-8" << "CA" << "fr";
        QTest::newRow("ja") << "ja" << "US" << "ja";
        // The C locale names neither a language nor a country, so both values are the fallbacks.
        QTest::newRow("C.UTF-8") << "C.UTF-8" << "US" << "en";
    }

    void localeCodesOfALaunch()
    {
        QFETCH(QString, lang);
        QFETCH(QString, country);
        QFETCH(QString, language);
        QProcessEnvironment environment = environment_->processEnvironment();
        // These variables take precedence over LANG, so one inherited from the test's session
        // would hide the row's value.
        for (const QString& name : {QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"), QStringLiteral("LANGUAGE")})
            environment.remove(name);
        environment.insert(QStringLiteral("LANG"), lang);
        const ProbeRun run = runProbe(probe(), {QStringLiteral("locale")}, environment);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.report.value(QStringLiteral("countryCode")).toString(), country);
        QCOMPARE(run.report.value(QStringLiteral("languageCode")).toString(), language);
    }

    void anUncreatableLogFolderIsReportedAndTheProcessRunsOn()
    {
        QFile blocker(environment_->root() + QStringLiteral("/not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcessEnvironment environment = environment_->processEnvironment();
        // No folder can be created beneath a regular file. This holds for root too, whom missing
        // write permission would not stop.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName());
        const ProbeRun run = runProbe(probe(), {QStringLiteral("setup")}, environment);
        QCOMPARE(run.exitCode, 0);
        // The message comes first on standard output, and the report is still read from the run,
        // as the identifier below shows.
        QVERIFY2(run.standardOutput.startsWith("Couldn't create log directory: "), run.standardOutput.constData());
        QVERIFY(run.report.value(QStringLiteral("currentLogFile")).toString().isEmpty());
        QVERIFY(!run.report.value(QStringLiteral("uuid")).toString().isEmpty());
    }

    // A log folder that cannot take a log file: said once on standard error,
    // naming the folder and why, however many lines the run then loses.
    void anUnwritableLogFolderIsSaidOnceOnStandardError_data()
    {
        QTest::addColumn<bool>("readOnlyDisk");
        QTest::newRow("a file in place of the data folder") << false;
        QTest::newRow("a read-only disk") << true;
    }
    void anUnwritableLogFolderIsSaidOnceOnStandardError()
    {
        QFETCH(bool, readOnlyDisk);
        ZarnTest::TinyTmpfs disk;
        QString dataHome = environment_->root() + QStringLiteral("/not-a-folder");
        // Which error appears depends on the failing step: going through the file gives the first,
        // creating a folder in its place gives the second. Either is accepted.
        QStringList reasons{QStringLiteral("Not a directory"), QStringLiteral("File exists")};
        if (readOnlyDisk) {
            QVERIFY2(disk.isMounted(), qPrintable(disk.failure()));
            dataHome = disk.path();
            // The log folder is created while the disk is still writable, so the failure comes
            // from writing the log file and not from a missing folder.
            QVERIFY(QDir().mkpath(dataHome + QStringLiteral("/zarn/logs")));
            QVERIFY(disk.setReadOnly(true));
            reasons = QStringList{QStringLiteral("Read-only file system")};
        } else {
            // Opening creates an empty file; it stays on disk when the QFile closes at the end of
            // this block.
            QFile blocker(dataHome);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment environment = environment_->processEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        const ProbeRun run = runProbe(probe(), {QStringLiteral("setup")}, environment);
        QCOMPARE(run.exitCode, 0);
        const QString errors = QString::fromLocal8Bit(run.standardError);
        // An ordinary release run logs three lines, as the "release" row of
        // logFilesGoToTheContainer expects, so a message per lost line would be counted more than
        // once.
        QCOMPARE(errors.count(QStringLiteral("zarn: Cannot write the log in ")), 1);
        QVERIFY2(errors.contains(QStringLiteral("Cannot write the log in %1/zarn/logs").arg(dataHome)), qPrintable(errors));
        QVERIFY2(std::any_of(reasons.cbegin(), reasons.cend(), [&](const QString& reason) { return errors.contains(reason); }),
                 qPrintable(errors));
        if (readOnlyDisk) QVERIFY(disk.setReadOnly(false));
    }

private:
    // The paths of both probes come from macros set by the build; QStringLiteral requires them to
    // expand to string literals.
    static QString probe() { return QStringLiteral(ZARN_SETUP_PROBE); }
    static QString extensionProbe() { return QStringLiteral(ZARN_SETUP_PROBE_EXTENSION); }

    // Owned here and replaced by init(), so paths taken from it belong to the current case or row
    // alone.
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
};

ZARN_TEST_GUILESS_MAIN(SetupTest)
#include "tst_Setup.moc"

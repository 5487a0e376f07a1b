/*
 * Checks that switching launch at login on and off writes, reads and removes a desktop entry in
 * the autostart folder that a session would really act on. Each row gets a fresh environment, and
 * a helper process makes the same calls from outside, also under a file size limit. The Exec line
 * is checked as text, through a small parser that undoes its quoting, and with
 * desktop-file-validate and gio. Other rows feed in hand-written entries, failed writes and
 * blocked paths, and expect the service to report "off" or to throw.
 */
#include "ZarnKit/Mac/LaunchAtLoginService.h"

#include "Platform/AutostartEntry.h"
#include "Platform/Bundle.h"
#include "Platform/FileSystemError.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using Platform::AutostartEntry::Status;
using ZarnKit::LaunchAtLoginService;
using ZarnTest::runProbe;

// Makes the enum usable as a test data column, whose values travel in a QVariant. The macro has to
// stand outside any namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(Status)

namespace {

// The text ends with a newline and has a single group, so a row can append a line and have it
// count as part of [Desktop Entry].
const QByteArray kPlainEntry = "[Desktop Entry]\nType=Application\nName=Zarn\nExec=zarn\n";

// Missing parent folders are created too. fileSystemErrorsAreThrown() relies on this to turn the
// entry's own path into a folder.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file gives a null array, which compares equal to an empty one.
// aFailedWriteLeavesNoEntry() uses this to check that no entry exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The raw value of the entry's Exec line, as it stands in the file.
QString execLine(const QString& entryPath)
{
    // The first Exec line is returned, and 5 is the length of "Exec=". The escapes are left in
    // place, so that tests can compare the exact text as well as its meaning.
    for (const QString& line : QString::fromUtf8(readFile(entryPath)).split(u'\n')) {
        if (line.startsWith(QLatin1String("Exec="))) return line.mid(5);
    }
    return {};
}

// What a launcher runs for an Exec value: the string escapes undone, then the
// arguments split and unquoted, then "%%" taken as "%". None for a value that
// breaks the rules (an unclosed quote, an unknown escape, another field code).
std::optional<QStringList> execArguments(const QString& value)
{
    // The string escapes are undone over the whole value before any quote is looked at. An escaped
    // dollar sign stands in the file as two backslashes and "$": this pass leaves one backslash
    // and "$", and the quote pass below leaves "$".
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            unescaped += value[i];
            continue;
        }
        // The index moves on to the escaped character. A backslash at the very end has none, and
        // the value is rejected before anything is read past its end.
        if (++i == value.size()) return std::nullopt;
        switch (value[i].unicode()) {
        case 's': unescaped += u' '; break;
        case 'n': unescaped += u'\n'; break;
        case 't': unescaped += u'\t'; break;
        case 'r': unescaped += u'\r'; break;
        case '\\': unescaped += u'\\'; break;
        default: return std::nullopt;
        }
    }
    QStringList arguments;
    QString current;
    // Kept apart from the text collected so far, so that an empty pair of quotes still counts as
    // an argument.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                // Inside quotes a backslash may stand only before a double quote, a backtick, a
                // dollar sign or another backslash. Anything else, or the end of the value, makes
                // it invalid.
                if (++i == unescaped.size() || !QStringLiteral("\"`$\\").contains(unescaped[i])) return std::nullopt;
                current += unescaped[i];
            } else {
                current += c;
            }
        } else if (c == u' ') {
            // Several spaces in a row add no empty arguments, since the flag is cleared after the
            // first.
            if (inArgument) arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            // The text so far is kept when a quote opens, so quoted and plain parts join: a"b c"d
            // is the single argument "ab cd".
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) return std::nullopt;
    // The last argument has no space after it to end it, so it is added here.
    if (inArgument) arguments << current;
    // Percent signs are handled after the split and therefore alike in quoted and plain arguments:
    // "100%%" becomes "100%", while "%f" or a lone "%" at the end gives none.
    for (QString& argument : arguments) {
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] == u'%') {
                if (++i == argument.size() || argument[i] != u'%') return std::nullopt;
            }
            expanded += argument[i];
        }
        argument = expanded;
    }
    return arguments;
}

}  // namespace

// init() runs before every row, so no row finds an entry left by an earlier one. Calls to the
// service act in this process, while runLoginProbe() does the same in a child that shares the
// environment's folders.
class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;

    QString autostartFolder() const { return environment_->configHome() + QStringLiteral("/autostart"); }
    QString entryPath() const { return autostartFolder() + QStringLiteral("/com.tavelorn.zarn.desktop"); }

    // The options go before the "login" command and its action. The child gets the test's
    // environment, so both processes work on the same autostart folder.
    ZarnTest::ProbeRun runLoginProbe(const QString& action, const QStringList& options = {}) const
    {
        return runProbe(QStringLiteral(ZARN_WRITE_PROBE), options + QStringList{QStringLiteral("login"), action},
                        environment_->processEnvironment());
    }

private slots:
    // With this mask a file created with the usual 0666 ends up as 0644, whatever the mask of the
    // shell that started the test. switchedOnAndOffAcrossProcesses() compares against exactly
    // that.
    void initTestCase() { ::umask(022); }

    void init()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        // Clears the program path that unusualProgramPaths() sets. It belongs to the whole process
        // and would otherwise end up in the entries of later cases.
        Platform::Bundle::main().setBundlePathForTesting({});
    }

    void entryLivesInTheAutostartFolder()
    {
        QCOMPARE(Platform::AutostartEntry::path(), entryPath());
        // Without XDG_CONFIG_HOME the folder is the one below the home folder.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(Platform::AutostartEntry::path(), environment_->root() + QStringLiteral("/.config/autostart/com.tavelorn.zarn.desktop"));
    }

    void switchedOnAndOffAcrossProcesses()
    {
        QVERIFY(!LaunchAtLoginService::isEnabled());
        // Switching off without an entry must pass quietly: an exception here would fail the test.
        LaunchAtLoginService::setEnabled(false);  // nothing to remove

        LaunchAtLoginService::setEnabled(true);
        QVERIFY(LaunchAtLoginService::isEnabled());
        // Qt keeps the owner, the current user, the group and others in one hex digit each, and
        // 0x7777 covers all four. The expected flags are mode 0644, with the owner's read and
        // write bits showing up a second time as the current user's.
        QCOMPARE(QFileInfo(entryPath()).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        // The entry must hold the program's path as its one and only argument.
        QCOMPARE(execArguments(execLine(entryPath())), QStringList{QCoreApplication::applicationFilePath()});

        auto run = runLoginProbe(QStringLiteral("status"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.report.value(QStringLiteral("enabled")), QJsonValue(true));

        run = runLoginProbe(QStringLiteral("off"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.report.value(QStringLiteral("enabled")), QJsonValue(false));
        QVERIFY(!LaunchAtLoginService::isEnabled());
        QVERIFY(!QFile::exists(entryPath()));

        // Switched on from another program, the entry starts that program.
        run = runLoginProbe(QStringLiteral("on"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(LaunchAtLoginService::isEnabled());
        // The probe enters its own resolved path, so the build's path to it is made canonical
        // before the two are compared.
        QCOMPARE(execArguments(execLine(entryPath())), QStringList{QFileInfo(QStringLiteral(ZARN_WRITE_PROBE)).canonicalFilePath()});

        // An entry the user turned off is written anew.
        writeFile(entryPath(), kPlainEntry + "Hidden=true\n");
        QVERIFY(!LaunchAtLoginService::isEnabled());
        LaunchAtLoginService::setEnabled(true);
        QVERIFY(LaunchAtLoginService::isEnabled());
    }

    void entriesTheSessionSkipsReadAsOff_data()
    {
        QTest::addColumn<QByteArray>("contents");  // null: a folder at the entry's path
        QTest::addColumn<Status>("status");

        QTest::newRow("plain entry") << kPlainEntry << Status::enabled;
        QTest::newRow("Hidden=true") << kPlainEntry + "Hidden=true\n" << Status::disabled;
        QTest::newRow("Hidden=1") << kPlainEntry + "Hidden=1\n" << Status::disabled;
        QTest::newRow("Hidden = true, blanks around") << kPlainEntry + "Hidden = true \n" << Status::disabled;
        QTest::newRow("Hidden=false") << kPlainEntry + "Hidden=false\n" << Status::enabled;
        // When a key is repeated the later line counts, so a reader that stops at the first Hidden
        // would wrongly see the entry as on.
        QTest::newRow("last Hidden wins") << kPlainEntry + "Hidden=false\nHidden=true\n" << Status::disabled;
        QTest::newRow("GNOME off") << kPlainEntry + "X-GNOME-Autostart-enabled=false\n" << Status::disabled;
        QTest::newRow("GNOME on") << kPlainEntry + "X-GNOME-Autostart-enabled=true\n" << Status::enabled;
        // The replacement covers the group header as well as the keys. The reader has to drop the
        // carriage return, or the value would be "false" plus one more character and not match.
        QTest::newRow("CRLF lines, GNOME off") << QByteArray(kPlainEntry + "X-GNOME-Autostart-enabled=false\n").replace("\n", "\r\n")
                                               << Status::disabled;
        QTest::newRow("commented out") << kPlainEntry + "#Hidden=true\n" << Status::enabled;
        QTest::newRow("localized key") << kPlainEntry + "Hidden[de]=true\n" << Status::enabled;
        QTest::newRow("in another group") << kPlainEntry + "[Desktop Action x]\nHidden=true\n" << Status::enabled;
        // A null array, unlike an empty one, tells the test to create a folder in place of the
        // entry. That path exists but holds no entry, hence notFound and not notRegistered.
        QTest::newRow("a folder at the path") << QByteArray() << Status::notFound;
    }

    void entriesTheSessionSkipsReadAsOff()
    {
        QFETCH(QByteArray, contents);
        QFETCH(Status, status);
        // Checked before anything is written: without a file the status is notRegistered.
        QCOMPARE(Platform::AutostartEntry::status(), Status::notRegistered);
        if (contents.isNull()) {
            QVERIFY(QDir().mkpath(entryPath()));
        } else {
            writeFile(entryPath(), contents);
        }
        QCOMPARE(Platform::AutostartEntry::status(), status);
        QCOMPARE(LaunchAtLoginService::isEnabled(), status == Status::enabled);
    }

    void unusualProgramPaths_data()
    {
        QTest::addColumn<QString>("folder");  // below the test's root, holding the program "zarn"
        QTest::addColumn<QString>("exec");    // the Exec value in the file, "ROOT" for the root
        QTest::addColumn<bool>("glibRuns");

        // A path with no reserved characters is written without quotes. A percent sign does not
        // call for quotes either, but it is doubled, as the "percent" row shows.
        QTest::newRow("plain") << QStringLiteral("bin") << QStringLiteral("ROOT/bin/zarn") << true;
        QTest::newRow("spaces") << QStringLiteral("my programs") << QStringLiteral("\"ROOT/my programs/zarn\"") << true;
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" it's") << QStringLiteral("\"ROOT/say \\\\\"hi\\\\\" it's/zarn\"") << true;
        QTest::newRow("dollar and backtick") << QStringLiteral("$HOME `id`") << QStringLiteral("\"ROOT/\\\\$HOME \\\\`id\\\\`/zarn\"") << true;
        // One backslash in the path becomes four in the file: quoting doubles it, and the string
        // escaping doubles both again.
        QTest::newRow("backslash") << QStringLiteral("back\\slash") << QStringLiteral("\"ROOT/back\\\\\\\\slash/zarn\"") << true;
        QTest::newRow("shell operators") << QStringLiteral("a;b&c|d<e>f*g?h#i~j") << QStringLiteral("\"ROOT/a;b&c|d<e>f*g?h#i~j/zarn\"") << true;
        // A raw newline would end the Exec line, so it is written as a backslash and "n". Only the
        // string escaping applies here, which is why there is one backslash and not the two that a
        // dollar sign gets.
        QTest::newRow("newline and tab") << QStringLiteral("two\nlines\tand tab") << QStringLiteral("\"ROOT/two\\nlines\\tand tab/zarn\"") << true;
        QTest::newRow("non-ASCII") << QStringLiteral("Bilder für Zarn") << QStringLiteral("\"ROOT/Bilder für Zarn/zarn\"") << true;
        // GLib looks for the program before it expands "%%", so it does not
        // find one whose path has a percent sign.
        QTest::newRow("percent") << QStringLiteral("100%") << QStringLiteral("ROOT/100%%/zarn") << false;
        QTest::newRow("percent in quotes") << QStringLiteral("100% sure") << QStringLiteral("\"ROOT/100%% sure/zarn\"") << false;
    }

    void unusualProgramPaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, exec);
        QFETCH(bool, glibRuns);
        const QString root = environment_->root();
        // The root becomes part of every Exec value. A space or other special character in it
        // would force quotes or escapes that the expected texts don't have, so such a root fails
        // here with its name.
        QVERIFY2(!root.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9/._-]"))), qPrintable(root));
        const QString program = root + QLatin1Char('/') + folder + QStringLiteral("/zarn");
        const QString marker = root + QStringLiteral("/started");
        // The script records the path it was started by. It prints no newline, so the marker can
        // be compared with the program's path as it stands.
        writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$ZARN_TEST_MARKER\"\n");
        // writeFile() sets no execute permission, and a launcher would not start the program
        // without it.
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

        Platform::Bundle::main().setBundlePathForTesting(program);
        LaunchAtLoginService::setEnabled(true);
        // The exact text is compared first and its decoded meaning next, so a mistake in the
        // parser above can't hide one in the writer.
        QCOMPARE(execLine(entryPath()), QString(exec).replace(QLatin1String("ROOT"), root));
        QCOMPARE(execArguments(execLine(entryPath())), QStringList{program});

        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entryPath()});
        // waitForFinished() also returns false when the program can't be started, so the message
        // names the package to install.
        QVERIFY2(validate.waitForFinished(60000), "desktop-file-validate did not run; it comes with desktop-file-utils");
        QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0,
                 validate.readAllStandardOutput() + validate.readAllStandardError());

        // A GLib launcher, as GNOME's session uses, starts the very program.
        if (!glibRuns) return;
        QProcess launch;
        QProcessEnvironment environment = environment_->processEnvironment();
        // The script learns from this variable where to write. It is added to a copy of the
        // environment, and only this launch sees it.
        environment.insert(QStringLiteral("ZARN_TEST_MARKER"), marker);
        launch.setProcessEnvironment(environment);
        launch.start(QStringLiteral("gio"), {QStringLiteral("launch"), entryPath()});
        QVERIFY2(launch.waitForFinished(60000), "gio did not run; it comes with libglib2.0-bin");
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        // gio may return before the script has run or finished writing, so the marker is read
        // repeatedly until it holds the whole path.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(marker)), program, 60000);
    }

    void aFailedWriteLeavesNoEntry_data()
    {
        QTest::addColumn<QByteArray>("earlier");  // the entry before; null: none
        QTest::addColumn<bool>("dieAtLimit");

        QTest::newRow("refused, no earlier entry") << QByteArray() << false;
        // The earlier entry is a disabled one, so isEnabled() is false in all three rows while its
        // bytes still show whether it was touched.
        QTest::newRow("refused, earlier entry kept") << kPlainEntry + "Hidden=true\n" << false;
        QTest::newRow("killed mid-write") << QByteArray() << true;
    }

    void aFailedWriteLeavesNoEntry()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(bool, dieAtLimit);
        QVERIFY(QDir().mkpath(autostartFolder()));
        if (!earlier.isNull()) writeFile(entryPath(), earlier);

        // The entry is larger than the limit.
        QStringList options{QStringLiteral("--fsize-limit"), QStringLiteral("16")};
        // Going over a file size limit raises SIGXFSZ, which by default kills the process. Where
        // the signal doesn't kill it, the write fails with "File too large" and can be reported.
        if (dieAtLimit) options << QStringLiteral("--die-at-limit");
        const auto run = runLoginProbe(QStringLiteral("on"), options);
        QVERIFY(run.finished);
        if (dieAtLimit) {
            QCOMPARE(run.exitStatus, QProcess::CrashExit);
            // After a crash the exit code holds the number of the signal, which shows that the
            // size limit ended the child and not some other fault.
            QCOMPARE(run.exitCode, SIGXFSZ);
        } else {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.report.value(QStringLiteral("error")).toString(),
                     QStringLiteral("Could not write %1: File too large").arg(entryPath()));
            // Not even a hidden temporary file is left.
            QCOMPARE(QDir(autostartFolder()).entryList(QDir::Files | QDir::Hidden).size(), earlier.isNull() ? 0 : 1);
        }
        // No entry a session would start appears, and an earlier one stays as it was.
        const QStringList entries = QDir(autostartFolder()).entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
        // Only names ending in .desktop are counted here, hidden ones included. A killed process
        // can't clean up after itself, so the stricter count of every file is made only for the
        // refused writes.
        QCOMPARE(entries.size(), earlier.isNull() ? 0 : 1);
        QCOMPARE(readFile(entryPath()), earlier);
        QCOMPARE(LaunchAtLoginService::isEnabled(), false);
    }

    void fileSystemErrorsAreThrown_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("atFolder");  // the error names the autostart folder, else the entry

        // A file where the autostart folder belongs.
        QTest::newRow("autostart folder cannot be made") << true << QStringLiteral("create the folder") << true;
        // A folder with contents where the entry belongs.
        QTest::newRow("entry cannot be removed") << false << QStringLiteral("remove") << false;
    }

    void fileSystemErrorsAreThrown()
    {
        QFETCH(bool, enable);
        QFETCH(QString, operation);
        QFETCH(bool, atFolder);
        if (enable) {
            // A plain file takes the folder's name, so the folder can't be created and the error
            // names the folder.
            writeFile(autostartFolder(), "not a folder");
        } else {
            // This makes the entry's path a folder with a file in it, which can't be removed as an
            // entry could.
            writeFile(entryPath() + QStringLiteral("/inside"), "x");
        }
        try {
            LaunchAtLoginService::setEnabled(enable);
            // Reached only when setEnabled() returns normally, so a failure that is silently
            // ignored fails the row.
            QFAIL("no error thrown");
        } catch (const Platform::FileSystemError& error) {
            QCOMPARE(error.operation(), operation);
            QCOMPARE(error.path(), atFolder ? autostartFolder() : entryPath());
            // The system's reason is only checked to be present, since its wording may vary, while
            // the operation and the path are compared exactly.
            QVERIFY2(!error.reason().isEmpty(), qPrintable(error.describe()));
        }
        // Neither a blocked folder nor a folder at the entry's path may read as switched on.
        QCOMPARE(LaunchAtLoginService::isEnabled(), false);
    }
};

ZARN_TEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "tst_LaunchAtLogin.moc"

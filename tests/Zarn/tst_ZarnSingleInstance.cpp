// Launches of the real program on a session bus of the test's own: a later
// launch hands its addresses or a reopen to the running zarn, which shows
// what it did in its log.
#include "Platform/DesktopEntry.h"
#include "Platform/SingleInstance.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// Platform::SingleInstance derives both the bus name and the object path from this id, so the
// messages built by hand below reach the same object a later launch would call.
const QString kApplicationId = QStringLiteral("com.tavelorn.zarn");

// A zarn process of one test environment on one bus, with its log.
class ZarnRun {
public:
    // The environment is kept by reference and must outlive this object, while the bus is read
    // here just for its address. Two runs made with the same pair find each other on the bus,
    // which is how a later launch meets the first.
    ZarnRun(const ZarnTest::TestEnvironment& environment, const ZarnTest::PrivateBus& bus)
        : environment_(environment)
    {
        QProcessEnvironment variables = environment.processEnvironment();
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process_.setProcessEnvironment(variables);
        ZarnTest::endWithTest(process_);
    }
    // Stops the process even when a failed check returns early from a test.
    ~ZarnRun() { ZarnTest::stopProcess(process_); }

    QProcess& process() { return process_; }
    // Returns without waiting; callers poll the log or wait for the process to finish.
    void start(const QStringList& arguments = {}) { process_.start(QStringLiteral(ZARN_EXECUTABLE), arguments); }

    // Reads all log files anew on each call and joins them in name order, so polling sees fresh
    // text. Tests remember the size beforehand and look at what comes after it.
    QString log() const
    {
        const QString folder = environment_.dataHome() + QStringLiteral("/zarn/logs");
        QString text;
        for (const QString& file : QDir(folder).entryList({QStringLiteral("zarn-*.log")}, QDir::Files, QDir::Name))
            text += ZarnTest::readTextFile(folder + QLatin1Char('/') + file);
        return text;
    }

private:
    const ZarnTest::TestEnvironment& environment_;
    QProcess process_;
};

QString line(const QString& message) { return QStringLiteral("]: ") + message + QLatin1Char('\n'); }

}  // namespace

// An object of the running instance's connection that a caller calls after
// its request: the calls reach the main thread in the order they were sent.
class ArrivalMark : public QObject {
    Q_OBJECT
public slots:
    // Does nothing on purpose: its reply alone tells the caller that the messages sent before it
    // have arrived.
    void mark() {}
};

// The first zarn is started once and stays up for the whole class, while tests add short launches
// or bus calls and read the effect from its log. Since the log and the open settings window carry
// over from test to test, each check looks at the text added since its own start.
class ZarnSingleInstanceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<ZarnTest::PrivateBus> bus_;
    // Declared last and so destroyed first, because it refers to the environment.
    std::unique_ptr<ZarnRun> first_;

    // Runs a later launch to its end; its exit code.
    int runSecond(const QStringList& arguments, QString* errors = nullptr)
    {
        // Uses the environment and bus of the first zarn, so this launch finds it running. The
        // result is -1 when the launch does not end within a minute or crashes; on a timeout,
        // errors is left untouched and the destructor stops the process.
        ZarnRun second(*environment_, *bus_);
        second.start(arguments);
        if (!second.process().waitForFinished(60000)) return -1;
        if (errors) *errors = QString::fromUtf8(second.process().readAllStandardError());
        return second.process().exitStatus() == QProcess::NormalExit ? second.process().exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        bus_ = std::make_unique<ZarnTest::PrivateBus>();
        QVERIFY2(bus_->isRunning(), qPrintable(bus_->failure()));
        first_ = std::make_unique<ZarnRun>(*environment_, *bus_);
        first_->start();
        // Later launches may start once this entry shows; before it, one of them could become the
        // running instance itself.
        QTRY_VERIFY_WITH_TIMEOUT(first_->log().contains(line(QStringLiteral("Started"))), 30000);
    }

    void cleanupTestCase()
    {
        // The process refers to the environment and talks on the bus, so it goes before the bus
        // does.
        first_.reset();
        bus_.reset();
    }

    void laterLaunchHandsOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");  // what the first zarn logs, in order
        // Reopening opens the settings window only while none is shown: first, then.
        QTest::newRow("reopen") << QStringList{}
                                << QStringList{"Reopened by another launch",
                                               "Opening the settings window for the route root"};
        QTest::newRow("about") << QStringList{"zarn://settings/about"}
                               << QStringList{"application open url: zarn://settings/about",
                                              "Opening the settings window for the route about"};
        // The log must show the address without its query, so the code after the question mark may
        // not appear in it.
        QTest::newRow("sign-in redirect") << QStringList{"zarn://callback?code=Kq81VcodeW"}
                                          << QStringList{"application open url: zarn://callback",
                                                         "No sign-in is waiting; dropped the address zarn://callback"};
        // The scheme is logged in small letters whatever the argument had, and the two addresses
        // must be handled in the order given.
        QTest::newRow("scheme in capitals, two addresses")
            << QStringList{"ZARN://settings/login", "zarn://settings/"}
            << QStringList{"application open url: zarn://settings/login",
                           "Opening the settings window for the route login",
                           "application open url: zarn://settings/",
                           "Opening the settings window for the route root"};
    }

    void laterLaunchHandsOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        // Everything up to this size was logged by earlier rows and is cut off below; otherwise an
        // old entry could satisfy this row.
        const qsizetype before = first_->log().size();

        QCOMPARE(runSecond(arguments), 0);

        // The first answers once it has handled the request; its log follows.
        QString added;
        // The assignment is inside the polled condition, so the log is read again on each attempt
        // and added ends up with the text that passed. Waiting for the last message is enough, as
        // the others must precede it.
        QTRY_VERIFY_WITH_TIMEOUT((added = first_->log().mid(before)).contains(line(lines.back())), 20000);
        qsizetype at = 0;
        for (const QString& message : lines) {
            // Each search starts where the previous message was found, so a message that was
            // logged before its predecessor gives -1 even though it is in the text.
            at = added.indexOf(line(message), at);
            QVERIFY2(at >= 0, qPrintable(message + QStringLiteral(" not in order in:\n") + added));
        }
        // Just the sign-in row carries this code, but the check costs nothing for the others.
        QVERIFY2(!added.contains(u"Kq81VcodeW"), qPrintable(added));
        QCOMPARE(first_->process().state(), QProcess::Running);
    }

    // Refused on the command line: nothing reaches the running zarn.
    void webAddressArgumentIsRefused()
    {
        QString errors;
        // Exit code 2 sets a refused argument apart from a successful hand-over, which ends with
        // 0.
        QCOMPARE(runSecond({"https://example.com/p?token=secret#part"}, &errors), 2);
        QVERIFY2(errors.contains(u"refused to open https://example.com/p: only zarn: addresses are opened"),
                 qPrintable(errors));
        QVERIFY(!errors.contains(u"secret"));
    }

    // Any process on the bus may call the running zarn; it refuses what is
    // not its own and still opens the rest.
    void busCallerIsRefused()
    {
        const qsizetype before = first_->log().size();
        // Calls the running zarn directly, so the address check a launch makes on its own
        // arguments is not involved and the receiving side has to refuse by itself.
        QDBusMessage call = QDBusMessage::createMethodCall(
            Platform::SingleInstance::busName(kApplicationId), Platform::SingleInstance::objectPath(kApplicationId),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        // The first address has a user, a password, a query and a fragment, of which the log may
        // show none; the second is a valid one that must still open.
        call << QStringList{"https://me:pw@example.com/p?token=Tz40VtokenQ#part", "zarn://settings/about"} << QVariantMap();

        // Blocking works here because zarn answers from another process, unlike in the test below,
        // where both ends live in this one.
        const QDBusMessage answer = bus_->connection().call(call, QDBus::Block, 60000);

        QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
        // One bad address makes the whole call an error, although the good one in the same list
        // was opened.
        QCOMPARE(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QString added;
        const QString opened = line(QStringLiteral("Opening the settings window for the route about"));
        QTRY_VERIFY_WITH_TIMEOUT((added = first_->log().mid(before)).contains(opened), 20000);
        // Looks at the text read when the second address had opened, so the refusal of the first
        // must be logged by then.
        QVERIFY2(added.contains(
                     line(QStringLiteral("Refused to open https://example.com/p: only zarn: addresses are opened"))),
                 qPrintable(added));
        QVERIFY2(!added.contains(u"Tz40VtokenQ"), qPrintable(added));
        QVERIFY(!added.contains(u"pw@"));
    }

    // A later launch's request that comes before the running instance has its
    // handlers waits for them and is answered then.
    void aRequestBeforeTheHandlersWaitsForThem()
    {
        // Needs a bus of its own, because on the shared one the first zarn already holds the name
        // and the claim would not give the primary role.
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        // Two private connections make the claimant and the caller separate peers on the bus,
        // although both belong to this process.
        const QDBusConnection own = QDBusConnection::connectToBus(bus.address(), QStringLiteral("early-primary"));
        const QDBusConnection later = QDBusConnection::connectToBus(bus.address(), QStringLiteral("early-caller"));
        Platform::SingleInstance primary(kApplicationId, own);
        QCOMPARE(primary.claim({}), Platform::SingleInstance::Role::primary);
        ArrivalMark arrival;
        // registerObject is not const, so it is called on a copy; copies of a QDBusConnection
        // stand for the same connection.
        QVERIFY(QDBusConnection(own).registerObject(QStringLiteral("/arrival"), &arrival, QDBusConnection::ExportAllSlots));

        // What a later launch with an address sends.
        QDBusMessage open = QDBusMessage::createMethodCall(
            Platform::SingleInstance::busName(kApplicationId), Platform::SingleInstance::objectPath(kApplicationId),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        open << QStringList{QStringLiteral("zarn://settings/about")} << QVariantMap();
        // Must not block: the instance that answers runs on this same thread, and it gets its turn
        // while the test polls.
        const QDBusPendingCall request = QDBusConnection(later).asyncCall(open, 60000);
        const QDBusPendingCall marked = QDBusConnection(later).asyncCall(QDBusMessage::createMethodCall(
            Platform::SingleInstance::busName(kApplicationId), QStringLiteral("/arrival"), QString(), QStringLiteral("mark")));
        // D-Bus keeps the order of messages from one sender to one receiver, so an answered mark
        // proves that the open request sent before it has arrived. Without it, an unfinished
        // request could simply be one still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(marked.isFinished(), 30000);
        QVERIFY2(!marked.isError(), qPrintable(marked.error().message()));
        // The request has arrived and waits.
        QVERIFY(!request.isFinished());

        QStringList opened;
        // Setting the handlers has to deliver the waiting request within the call itself, as the
        // comparison right after it runs no event loop in between.
        primary.setHandlers({.activate = [] {},
                             .open = [&opened](const QStringList& urls) {
                                 opened += urls;
                                 return true;
                             }});
        QCOMPARE(opened, QStringList{QStringLiteral("zarn://settings/about")});
        // The handler returned true, which has to become a success reply; that reply still travels
        // over the bus, so it is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(request.isFinished(), 30000);
        QVERIFY2(!request.isError(), qPrintable(request.error().message()));
        // Qt keeps a named connection in its own list until it is disconnected by name.
        QDBusConnection::disconnectFromBus(QStringLiteral("early-caller"));
        QDBusConnection::disconnectFromBus(QStringLiteral("early-primary"));
    }

    // The desktop entry the install step puts in place makes the desktop's
    // own opener start zarn with the address, which hands it over.
    void desktopEntryOpensZarnAddresses()
    {
        QTemporaryDir prefix;
        QProcess install;
        // Installs just the desktop-entry component from the build tree into a temporary prefix,
        // so the test reads the entry as an installation would place it.
        install.start(QStringLiteral(ZARN_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(ZARN_BUILD_DIR), QStringLiteral("--component"),
                       QStringLiteral("desktop-entry"), QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QCOMPARE(install.exitCode(), 0);
        const QString entryPath = prefix.path() + QStringLiteral("/share/applications/com.tavelorn.zarn.desktop");
        QFile entryFile(entryPath);
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        const auto entry = Platform::DesktopEntry::mainGroup(entryFile.readAll());
        // %u stands for a single address, which the opener puts in as an argument; the MimeType
        // below is what ties the zarn: scheme to this entry.
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("zarn %u"));
        QCOMPARE(entry.value(QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/zarn;"));

        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entryPath});
        QVERIFY(validate.waitForFinished(60000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());

        // `zarn` found on the PATH, as the entry's Exec line has it.
        // Its standard error is kept to show why a hand-over failed.
        QTemporaryDir bin;
        const QString errorsPath = bin.filePath(QStringLiteral("errors"));
        QFile wrapper(bin.filePath(QStringLiteral("zarn")));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // exec replaces the shell with zarn, "$@" passes the address on unchanged, and standard
        // error is appended to the file that the final check prints on failure.
        wrapper.write("#!/bin/sh\nexec '" ZARN_EXECUTABLE "' \"$@\" 2>>'" + errorsPath.toUtf8() + "'\n");
        // Closing writes out the buffered script, and Linux refuses to execute a file that is
        // still open for writing.
        wrapper.close();
        QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment variables = environment_->processEnvironment();
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
        // The opener looks for entries in the applications folder below this path, which is where
        // the install step has put the one under test.
        variables.insert(QStringLiteral("XDG_DATA_HOME"), prefix.path() + QStringLiteral("/share"));
        variables.insert(QStringLiteral("XDG_DATA_DIRS"), bin.path());  // no other handlers
        // The wrapper's folder comes first, so the bare name zarn in the Exec line finds the
        // wrapper before any installed program.
        variables.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + variables.value(QStringLiteral("PATH")));
        const qsizetype before = first_->log().size();
        QProcess opener;
        opener.setProcessEnvironment(variables);
        opener.start(QStringLiteral("gio"), {QStringLiteral("open"), QStringLiteral("zarn://settings/about")});
        QVERIFY(opener.waitForFinished(60000));
        // Covers the opener alone. Whether the zarn it started handed the address over is seen in
        // the first zarn's log, which is why that is polled next.
        QVERIFY2(opener.exitCode() == 0, opener.readAllStandardError().constData());

        const QString opened = line(QStringLiteral("Opening the settings window for the route about"));
        QTRY_VERIFY2_WITH_TIMEOUT(first_->log().mid(before).contains(opened),
                                  qPrintable(ZarnTest::readTextFile(errorsPath)), 30000);
    }
};

// A first launch with an address (the desktop entry's %u) opens it once the
// status item shows.
class ZarnFirstLaunchTest : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchWithSettingsAddress()
    {
        // A fresh environment and bus mean that no zarn is running yet, so this launch becomes the
        // first one and handles the address itself.
        ZarnTest::TestEnvironment environment;
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        ZarnRun zarn(environment, bus);
        zarn.start({QStringLiteral("zarn://settings/about")});

        QTRY_VERIFY_WITH_TIMEOUT(zarn.log().contains(line(QStringLiteral("Started"))), 30000);
        // The log is read once after the start entry has shown, so the entries about the address
        // must be in it by then.
        const QString log = zarn.log();
        const qsizetype opened = log.indexOf(line(QStringLiteral("application open url: zarn://settings/about")));
        QVERIFY2(opened >= 0, qPrintable(log));
        const QString opening = line(QStringLiteral("Opening the settings window for the route about"));
        // A missing entry gives -1, which fails this comparison too, since opened is at least 0
        // here.
        QVERIFY(log.indexOf(opening) > opened);
        // Exactly one opening: the address must not be handled a second time, nor the start open a
        // window of its own for it.
        QCOMPARE(log.count(opening), 1);
        QCOMPARE(zarn.process().state(), QProcess::Running);
    }
};

// Written by hand because two test classes share one program. The QCoreApplication provides the
// event loop that the polling waits and the D-Bus replies need, and the blocks end each test
// object before the next one is made.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        ZarnTest::Guarded<ZarnFirstLaunchTest> test;
        // qExec returns 0 on success; combining the results with OR keeps a failure of either
        // class, though the value is then no longer a count: 1 and 2 give 3.
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        ZarnTest::Guarded<ZarnSingleInstanceTest> test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_ZarnSingleInstance.moc"

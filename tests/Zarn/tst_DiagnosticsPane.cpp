// The diagnostics pane's log export over the real engine export and two
// generated log files: the saved bytes, the exported file removed on every
// path (and private while it exists), the alert, and the pane's row and save
// dialog under the offscreen platform.
#include "Zarn/Login/CircularProgressIndicator.h"
#include "Zarn/Settings/DiagnosticActionRow.h"
#include "Zarn/Settings/DiagnosticsState.h"
#include "Zarn/Settings/DiagnosticsView.h"

#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/MacDiagnosticsLogs.h"

#include "Platform/Await.h"
#include "Platform/Log/LogRegistry.h"
#include "Velmora/Logging/Logging.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

#include <sys/stat.h>

using namespace Zarn;
using ZarnKit::MacDiagnosticsLogs;

namespace {

// Runs a log export through each way it can finish and checks what is left on disk, in the state
// and on screen. A RecordingExport wraps the engine's exporter and is handed to a DiagnosticsState
// or a DiagnosticsView. The state runs it, loads the report into a document and offers that for
// saving; finishSave then writes the copy or cancels, and the report is deleted. QtTest calls init
// before each test function and each data row, so a fresh home and logger keep one case's blocker
// or leftover report away from the next. The enum names the endings that the data-driven test goes
// through.
enum class Ending { saved, cancelled, saveFails, unreadable, exportFails };

// Uses lstat so that a link is measured itself and not the file it points to. The mask keeps the
// permission bits and drops the file type: a regular file's 0100600 becomes 0600. A path that
// cannot be examined gives -1, which equals no real mode.
int modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
}

// Asks for hidden and system entries too: without QDir::System a link whose target is missing
// would not be listed, and a leftover one would go unnoticed. A folder that does not exist gives
// an empty list.
QStringList reportsIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The real export, recording what it wrote: its path, its bytes and its
// mode and the folder's as they were at once. With `breakRead` the report is
// replaced by a link, which the pane must refuse to read.
class RecordingExport {
public:
    // The returned function captures this object, so the recording must outlive the state or view
    // that calls it. The tests declare it before them, and so destroy it after them.
    DiagnosticsState::Exporter exporter()
    {
        return [this] {
            const QUrl url = MacDiagnosticsLogs::exportDiagnostics();
            const QString path = url.toLocalFile();
            QFile file(path);
            QByteArray bytes;
            if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
            // Held until the function returns, the wait at the gate included. A getter called
            // while the export is waiting therefore blocks, so a test must release the gate before
            // it reads any recorded value.
            QMutexLocker locker(&mutex_);
            ++calls_;
            path_ = path;
            bytes_ = bytes;
            fileMode_ = modeOf(path);
            folderMode_ = modeOf(QFileInfo(path).absolutePath());
            // Comes after the bytes and modes are recorded, so those still describe the real
            // report. The link points at a name in the same folder that nothing here creates, so
            // it dangles.
            if (breakRead) {
                QFile::remove(path);
                QFile::link(QFileInfo(path).absolutePath() + QStringLiteral("/elsewhere.txt"), path);
            }
            // Each export takes one permit, so a test can hold the export in flight and look at
            // the busy state. Without a gate it runs straight through.
            if (gate) gate->acquire();
            return url;
        };
    }

    // Neither setting is locked when a test writes it, so change them only while no export is
    // running. The gate is not owned and must outlive the export that waits on it.
    bool breakRead = false;
    QSemaphore* gate = nullptr;

    int calls() const { QMutexLocker locker(&mutex_); return calls_; }
    QString path() const { QMutexLocker locker(&mutex_); return path_; }
    QByteArray bytes() const { QMutexLocker locker(&mutex_); return bytes_; }
    int fileMode() const { QMutexLocker locker(&mutex_); return fileMode_; }
    int folderMode() const { QMutexLocker locker(&mutex_); return folderMode_; }

private:
    // Mutable because the const getters lock it too. The exporter may run on another thread than
    // the test that reads the results.
    mutable QMutex mutex_;
    int calls_ = 0;
    QString path_;
    QByteArray bytes_;
    // The same value modeOf gives on failure, so an export that never ran cannot pass for one with
    // mode 0600 or 0700.
    int fileMode_ = -1;
    int folderMode_ = -1;
};

}  // namespace

// Lets the enum be a test data column and be read back with QFETCH. It specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Ending)

class DiagnosticsPaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::TestEnvironment> environment_;

    // Follows the current environment, so it may be called only once init has made one.
    QString logsFolder() const { return environment_->dataHome() + QStringLiteral("/zarn/logs"); }
    QString reportsFolder() const { return MacDiagnosticsLogs::diagnosticsFolder(); }

private slots:
    // A fresh home whose log folder holds two generated log files.
    void init()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        QVERIFY(QDir().mkpath(logsFolder()));
        // The two files come to 22000 bytes (11 × 2000) and 42000 bytes (14 × 3000). The é takes
        // two bytes in UTF-8, so an export that changed the encoding would not contain the
        // expected line.
        const QList<std::pair<QString, QByteArray>> files = {
            {QStringLiteral("zarn-2024-05-01--08-00-00-000000.log"), QByteArray("older line\n").repeated(2000)},
            {QStringLiteral("zarn-2024-05-02--08-00-00-000000.log"), QByteArray("newer line \xc3\xa9\n").repeated(3000)},
        };
        for (const auto& [name, bytes] : files) {
            QFile file(logsFolder() + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        // The registry is shared by the whole process. It is emptied before the new setup so that
        // loggers registered for an earlier test's folder do not stay in it.
        Platform::LogRegistry::shared().removeAllForTesting();
        Velmora::Logging::setupLoggerInDirectory(logsFolder(), false, false);
    }

    // Follows one export through its three stages: running, pending with the report on disk, and
    // saved with the report gone.
    void savedFileHoldsTheExport()
    {
        RecordingExport recording;
        DiagnosticsState state(recording.exporter());
        state.choose(DiagnosticAction::exportLogs);
        // The event loop has not run since choose, so the export cannot have been completed yet
        // and the busy state is certain to be seen.
        QVERIFY(state.isExportingLogs());
        QCOMPARE(state.activeAction(), std::optional(DiagnosticAction::exportLogs));
        QTRY_VERIFY(state.showsLogExporter());
        QVERIFY(!state.isExportingLogs());
        QVERIFY(!state.activeAction());

        // Pending: the report is private and named as the engine names it.
        const QString report = recording.path();
        QCOMPARE(state.logShareItem()->url, QUrl::fromLocalFile(report));
        QVERIFY(QFileInfo(report).fileName().startsWith(QStringLiteral("Zarn-Mac-logs-")));
        QCOMPARE(recording.fileMode(), 0600);
        QCOMPARE(recording.folderMode(), 0700);
        QCOMPARE(modeOf(report), 0600);
        QCOMPARE(state.logExportDocument()->data, recording.bytes());
        QVERIFY(recording.bytes().contains("older line\n"));
        QVERIFY(recording.bytes().contains("newer line \xc3\xa9\n"));

        const QString target = environment_->root() + QStringLiteral("/Zarn-Mac-logs.txt");
        // finishSave is asynchronous; waiting for it makes sure that both the copy and the
        // clean-up are done before the files are checked.
        Platform::waitFor(state.finishSave(target));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), recording.bytes());
        QVERIFY(!QFileInfo::exists(report));
        QVERIFY(!state.logShareItem());
        QVERIFY(!state.logExportDocument());
        QVERIFY(!state.showsLogExporter());
        QVERIFY(!state.logExportErrorMessage());
    }

    void everyEndingRemovesTheExport_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("alertPrefix");  // empty: no alert
        QTest::addColumn<QString>("logLine");      // empty: nothing logged

        // Both failures before the dialog show this one general text and put the detail in the
        // log. A failed save is the reverse: its alert says what could not be written, and nothing
        // is logged.
        const QString failed = QStringLiteral("Unable to export logs. Please try again.");
        const QString logged = QStringLiteral("Failed to export logs: ");
        QTest::newRow("saved") << Ending::saved << QString() << QString();
        QTest::newRow("cancelled") << Ending::cancelled << QString() << QString();
        QTest::newRow("the save fails") << Ending::saveFails << QStringLiteral("Could not write ") << QString();
        QTest::newRow("the export cannot be read") << Ending::unreadable << failed << logged;
        QTest::newRow("the export fails") << Ending::exportFails << failed << logged;
    }

    void everyEndingRemovesTheExport()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, alertPrefix);
        QFETCH(QString, logLine);

        RecordingExport recording;
        recording.breakRead = ending == Ending::unreadable;
        const QString blocker = reportsFolder();
        if (ending == Ending::exportFails) {
            // A file where the reports' folder belongs: nothing can be written.
            QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Installed before the export starts, or an error logged during it would be missed.
        const auto logs = ZarnTest::LogCapture::install();
        DiagnosticsState state(recording.exporter());
        // Awaits the export itself instead of calling choose, so success and failure alike have
        // settled when it returns.
        Platform::waitFor(state.exportLogs());

        if (state.showsLogExporter()) {
            // An empty optional is how a cancelled dialog is reported. For saveFails the target's
            // parent folder does not exist, so the file cannot be created.
            std::optional<QString> target;
            if (ending == Ending::saved) target = environment_->root() + QStringLiteral("/out.txt");
            if (ending == Ending::saveFails) target = environment_->root() + QStringLiteral("/missing/folder/out.txt");
            Platform::waitFor(state.finishSave(target));
            QCOMPARE(QFileInfo::exists(environment_->root() + QStringLiteral("/out.txt")), ending == Ending::saved);
        }
        QVERIFY(!state.isExportingLogs());
        QVERIFY(!state.logShareItem());
        QVERIFY(!state.logExportDocument());
        if (ending != Ending::exportFails) {
            QVERIFY(!recording.path().isEmpty());
            // QFileInfo::exists follows links and says false for a dangling one, so the link put
            // there by breakRead needs the second check.
            QVERIFY2(!QFileInfo::exists(recording.path()) && !QFileInfo(recording.path()).isSymLink(),
                     qPrintable(recording.path()));
            QStringList left = reportsIn(reportsFolder());
            left.removeAll(QStringLiteral("elsewhere.txt"));
            QCOMPARE(left, QStringList());
        }
        if (alertPrefix.isEmpty()) {
            QVERIFY(!state.logExportErrorMessage());
        } else {
            QVERIFY(state.logExportErrorMessage());
            QVERIFY2(state.logExportErrorMessage()->startsWith(alertPrefix), qPrintable(*state.logExportErrorMessage()));
        }
        QCOMPARE(logs->count(Platform::LogFlag::error, QStringLiteral("Failed to export logs: ")), logLine.isEmpty() ? 0 : 1);

        // "OK" dismisses; a new export can start at once.
        state.dismissAlert();
        QVERIFY(!state.logExportErrorMessage());
        // The blocking file has to go before the next export, which needs a folder at that path.
        if (ending == Ending::exportFails) QVERIFY(QFile::remove(blocker));
        recording.breakRead = false;
        state.choose(DiagnosticAction::exportLogs);
        QVERIFY(state.isExportingLogs());
        QTRY_VERIFY(state.showsLogExporter());
        // Cancels the second export, so no report is pending when the state is destroyed.
        Platform::waitFor(state.finishSave(std::nullopt));
    }

    void secondClickStartsNothing()
    {
        RecordingExport recording;
        QSemaphore gate;
        recording.gate = &gate;
        DiagnosticsState state(recording.exporter());
        state.choose(DiagnosticAction::exportLogs);
        state.choose(DiagnosticAction::exportLogs);
        // Two permits, so that a second export started by mistake could finish and be counted
        // instead of hanging at the gate.
        gate.release(2);
        QTRY_VERIFY(state.showsLogExporter());
        state.choose(DiagnosticAction::exportLogs);  // its dialog is open
        QCOMPARE(recording.calls(), 1);
        Platform::waitFor(state.finishSave(std::nullopt));
    }

    void closingThePaneRemovesAPendingExport()
    {
        RecordingExport recording;
        auto state = std::make_unique<DiagnosticsState>(recording.exporter());
        Platform::waitFor(state->exportLogs());
        QVERIFY(state->showsLogExporter());
        QVERIFY(QFileInfo::exists(recording.path()));
        // Destroys the state with its dialog neither saved nor cancelled. The check just before
        // shows that the report was still there, so its removal is due to the destructor.
        state.reset();
        QVERIFY(!QFileInfo::exists(recording.path()));
    }

    void paneRowDialogAndAlert()
    {
        RecordingExport recording;
        // Starts without permits, which keeps the export running while the spinner is checked.
        QSemaphore gate;
        recording.gate = &gate;
        DiagnosticsView view(recording.exporter());
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.windowTitle(), QStringLiteral("Diagnostics"));
        DiagnosticActionRow* row = view.row(DiagnosticAction::exportLogs);
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Export Logs"));
        QCOMPARE(row->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("Export and share logs"));
        QVERIFY(row->chevron()->isVisible());

        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(row->spinner()->isVisible());
        QVERIFY(!row->chevron()->isVisible());
        // The row stays enabled while busy, so the next click does reach it and the export has to
        // be refused behind it.
        QVERIFY(row->isEnabled());
        QTest::mouseClick(row, Qt::LeftButton);  // starts nothing
        gate.release();

        QTRY_VERIFY(view.saveDialog());
        QFileDialog* dialog = view.saveDialog();
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->mimeTypeFilters(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);  // the dialog of Qt's own: no desktop dialog offscreen
        QCOMPARE(name->text(), QStringLiteral("Zarn-Mac-logs"));
        QVERIFY(row->chevron()->isVisible());
        const QString report = recording.path();
        QVERIFY(QFileInfo::exists(report));

        dialog->reject();
        QTRY_VERIFY(!view.state().logShareItem());
        QVERIFY(!QFileInfo::exists(report));
        QVERIFY(!view.alert());  // cancelling is no failure
        QCOMPARE(recording.calls(), 1);

        // A failure shows the alert; its "OK" removes it.
        QFile blocker(reportsFolder());
        // The first export left a folder at this path, and a file cannot be opened there until the
        // folder is removed.
        QVERIFY(QDir(reportsFolder()).removeRecursively());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The permit is given before the click, so this export cannot be held up at the gate.
        gate.release();
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY(view.alert());
        QCOMPARE(view.alert()->windowTitle(), QStringLiteral("Export Failed"));
        QCOMPARE(view.alert()->text(), QStringLiteral("Unable to export logs. Please try again."));
        QCOMPARE(view.alert()->buttons().size(), 1);
        view.alert()->buttons().first()->click();
        QTRY_VERIFY(!view.alert());
        QVERIFY(!view.state().logExportErrorMessage());
    }

    // Last: the report of an unwritable log folder stays for the run.
    void aLogFolderThatCannotBeWrittenIsSaidInThePane()
    {
        {
            // Shows that there is no notice while the folder is writable, so the one found later
            // comes from the read-only disk.
            DiagnosticsView writable;
            QVERIFY(!writable.logFolderNotice());
            QVERIFY(!DiagnosticsState::logFolderNotice());
        }
        ZarnTest::TinyTmpfs disk;
        QVERIFY2(disk.isMounted(), qPrintable(disk.failure()));
        const QString logs = disk.path() + QStringLiteral("/logs");
        QVERIFY(QDir().mkpath(logs));
        // The folder must be made first, since a read-only disk would refuse it.
        QVERIFY(disk.setReadOnly(true));
        Platform::LogRegistry::shared().removeAllForTesting();
        Velmora::Logging::setupLoggerInDirectory(logs, false, false);
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("a line with nowhere to go"));

        DiagnosticsView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel* notice = view.logFolderNotice();
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        // The words in brackets are the system's text for EROFS, the error of a write to a
        // read-only disk.
        QCOMPARE(notice->text(), QStringLiteral("The log cannot be written in %1 (Read-only file system), so exported "
                                                "logs hold no lines of this session.")
                                     .arg(logs));
        QCOMPARE(DiagnosticsState::logFolderNotice(), std::optional<QString>(notice->text()));
        // The disk is made writable and the loggers are dropped while it still exists; it goes
        // away at the end of the test.
        QVERIFY(disk.setReadOnly(false));
        Platform::LogRegistry::shared().removeAllForTesting();
    }
};

ZARN_TEST_MAIN(DiagnosticsPaneTest)
#include "tst_DiagnosticsPane.moc"

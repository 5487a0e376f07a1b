// The dialogs that screens open over the dark settings window take the
// window's palette, though a dialog is a window of its own: the sign-in
// alert, the diagnostics pane's save dialog (after a real click on its export
// row) and the wallpaper's save dialog, the file dialogs as Qt's own.
//
// With ZARN_DIALOG_SCREENSHOTS set to a folder, each dialog is saved there.
#include "Zarn/Login/LoginAlert.h"
#include "Zarn/Mac/JpegSavePanel.h"
#include "Zarn/Settings/DiagnosticActionRow.h"
#include "Zarn/Settings/DiagnosticsView.h"
#include "Zarn/Settings/SettingsWindow.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Zarn;

namespace {

// Opens a dialog from `page`, a screen inside the settings window.
using Opener = std::function<void(QWidget* page)>;

}  // namespace

Q_DECLARE_METATYPE(Opener)

class DialogLookTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;

    // A report the diagnostics export hands over.
    QUrl writeReport() const
    {
        const QString path = environment_.root() + QStringLiteral("/report.txt");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write("log line\n");
        return QUrl::fromLocalFile(path);
    }

    static void saveScreenshot(QWidget* dialog, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZARN_DIALOG_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QTest::qWait(300);
        QDir().mkpath(folder);
        dialog->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

private slots:
    void dialogsTakeTheWindowsPalette_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::addColumn<bool>("isFileDialog");
        QTest::newRow("sign-in alert") << Opener([](QWidget* page) {
            showLoginAlert(page, errorAlertTitle(), QStringLiteral("Could not reach the sign-in service."), {});
        }) << false;
        QTest::newRow("diagnostics save dialog") << Opener([this](QWidget* page) {
            auto* pane = new DiagnosticsView([this] { return writeReport(); }, page);
            page->layout()->addWidget(pane);
            QTest::mouseClick(pane->row(DiagnosticAction::exportLogs), Qt::LeftButton);
        }) << true;
        QTest::newRow("wallpaper save dialog") << Opener([](QWidget* page) {
            [[maybe_unused]] auto choosing = chooseJpegSavePath(page, QStringLiteral("Zarn-1001"));
        }) << true;
    }

    void dialogsTakeTheWindowsPalette()
    {
        QFETCH(Opener, open);
        QFETCH(bool, isFileDialog);
        SettingsWindow window;
        auto* page = new QWidget;
        new QVBoxLayout(page);
        window.setContent(page);
        window.resize(SettingsWindow::kDefaultSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.palette() != QApplication::palette());

        open(page);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->palette(), window.palette());
        // Its parts follow, its buttons included.
        auto* button = dialog->findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->palette().color(QPalette::ButtonText), window.palette().color(QPalette::ButtonText));
        QCOMPARE(button->palette().color(QPalette::Button), window.palette().color(QPalette::Button));
        if (isFileDialog) QVERIFY(qobject_cast<QFileDialog*>(dialog)->testOption(QFileDialog::DontUseNativeDialog));
        saveScreenshot(dialog, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        dialog->reject();
        // Whoever waits for the dialog resumes from the event loop, before the window goes.
        QCoreApplication::processEvents();
    }
};

ZARN_TEST_MAIN(DialogLookTest)
#include "tst_DialogLook.moc"

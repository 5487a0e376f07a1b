// The settings window and the scene phase it drives with the tray menu, under
// the offscreen platform.
#include "Zarn/Settings/SettingsWindow.h"
#include "Zarn/Shell/ScenePhase.h"

#include "Platform/ApplicationNotifications.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QMenu>
#include <QScreen>
#include <QtTest>

using Zarn::ScenePhase;
using Zarn::SettingsWindow;

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensCentredAtItsSize()
    {
        SettingsWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(window.minimumSize(), QSize(720, 520));
        window.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(840, 640));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Within the rounding of an odd half.
        QVERIFY((window.frameGeometry().center() - screen.center()).manhattanLength() <= 2);
    }

    // Dark whatever the desktop's scheme, down to the screens inside it.
    void darkUnderALightDesktop()
    {
        QPalette light = QApplication::palette();
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        QApplication::setPalette(light);
        SettingsWindow window;
        auto* content = new QWidget;
        window.setContent(content);
        QVERIFY(window.palette().color(QPalette::Window).lightness() < 64);
        QVERIFY(content->palette().color(QPalette::Window).lightness() < 64);
        QVERIFY(content->palette().color(QPalette::WindowText).lightness() > 192);
    }

    // Closing hides the window; the same window and its content open again.
    void closingKeepsTheWindow()
    {
        SettingsWindow window;
        QPointer<QWidget> content = new QWidget;
        window.setContent(content);
        window.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
        QVERIFY(!window.isVisible());
        QVERIFY(content);
        window.open();
        QVERIFY(window.isVisible());
        QCOMPARE(content->parentWidget(), &window);
    }

    // Each window activation and each menu opening is an activation: logged,
    // posted as did-become-active and followed by the active-phase work, even
    // while the other kept the application active.
    void presentsOneSheetAtATime()
    {
        SettingsWindow window;
        window.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QDialog> first = new QDialog;
        window.present(first);
        QCOMPARE(window.presentedSheet(), first.data());
        QCOMPARE(first->parentWidget(), &window);
        QCOMPARE(first->windowModality(), Qt::WindowModal);
        QVERIFY(first->isVisible());

        // A second request while one is shown keeps the one the user sees.
        QPointer<QDialog> second = new QDialog;
        window.present(second);
        QVERIFY(QTest::qWaitFor([&] { return second.isNull(); }));
        QCOMPARE(window.presentedSheet(), first.data());

        // Once it is gone, the next one is shown.
        delete first;
        QVERIFY(!window.presentedSheet());
        QPointer<QDialog> third = new QDialog;
        window.present(third);
        QCOMPARE(window.presentedSheet(), third.data());
        delete third;
    }

    void everyActivationEntersTheActivePhase()
    {
        const auto log = ZarnTest::LogCapture::install();
        int posted = 0;
        QObject observer;
        Platform::NotificationCenter::defaultCenter().addObserver(
            Platform::ApplicationNotifications::didBecomeActive(), &observer, [&posted](const auto&) { ++posted; });
        int work = 0;
        ScenePhase phase([&work] { ++work; });
        SettingsWindow window;
        QMenu menu;
        menu.addAction(QStringLiteral("Row"));
        phase.follow(window, menu);

        menu.popup(QPoint(10, 10));
        QTRY_COMPARE(phase.phase(), ScenePhase::Phase::active);
        menu.hide();
        QTRY_COMPARE(phase.phase(), ScenePhase::Phase::inactive);

        window.open();
        QTRY_VERIFY(window.isActiveWindow());
        QCOMPARE(phase.phase(), ScenePhase::Phase::active);
        menu.popup(QPoint(10, 10));
        QTRY_VERIFY(menu.isVisible());
        menu.hide();

        const qsizetype entries = log->count(Platform::LogFlag::info, QStringLiteral("Scene is active"));
        QCOMPARE(entries, 3);
        QCOMPARE(posted, 3);
        QCOMPARE(work, 3);
        QVERIFY(log->count(Platform::LogFlag::info, QStringLiteral("Scene is inactive")) >= 1);
    }
};

ZARN_TEST_MAIN(SettingsWindowTest)
#include "tst_SettingsWindow.moc"

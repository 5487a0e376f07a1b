// The updater's windows, driven through the driver the standard updater
// calls, under the offscreen platform: what each shows, what each button and
// a closed window answer, one window at a time, and nothing after dismiss().
#include "MarkdownClick.h"

#include "Zarn/Common/MarkdownBounds.h"
#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Updates/UpdateWindow.h"
#include "Zarn/Updates/UpdateWindows.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/RecordingLinkOpener.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using Platform::UpdateFailure;
using Platform::UpdateFailureKind;
using Platform::UpdateOffer;
using Platform::UpdateOfferChoice;
using Zarn::UpdateWindow;
using Zarn::UpdateWindows;

namespace {

// What the windows answered, in order, each as a word.
using Answers = QStringList;
// One show of the driver, answering into the list.
using Show = std::function<void(UpdateWindows&, Answers&)>;

UpdateOffer offer(const QString& notes = QStringLiteral("Faster **wallpapers**."), const QString& failure = {})
{
    Platform::UpdateItem item{.version = *Platform::UpdateVersion::parse(u"2.5.0"),
                              .displayVersion = QStringLiteral("2.5.0")};
    return {.item = item, .runningDisplayVersion = QStringLiteral("2.4.1"), .releaseNotes = notes,
            .releaseNotesFailure = failure};
}

QString choiceWord(UpdateOfferChoice choice)
{
    switch (choice) {
    case UpdateOfferChoice::install: return QStringLiteral("install");
    case UpdateOfferChoice::skipThisVersion: return QStringLiteral("skip");
    case UpdateOfferChoice::remindMeLater: return QStringLiteral("later");
    }
    return {};
}

Show checking()
{
    return [](UpdateWindows& windows, Answers& answers) { windows.showChecking([&answers] { answers << "cancel"; }); };
}
Show upToDate(const QString& version = QStringLiteral("2.4.1"))
{
    return [version](UpdateWindows& windows, Answers& answers) {
        windows.showUpToDate(version, [&answers] { answers << "acknowledge"; });
    };
}
Show updateFound(const UpdateOffer& shown = offer())
{
    return [shown](UpdateWindows& windows, Answers& answers) {
        windows.showUpdateFound(shown, [&answers](UpdateOfferChoice choice) { answers << choiceWord(choice); });
    };
}
Show downloading(qint64 expected = 2'500'000)
{
    return [expected](UpdateWindows& windows, Answers& answers) {
        windows.showDownloading(expected, [&answers] { answers << "cancel"; });
    };
}
Show readyToInstall()
{
    return [](UpdateWindows& windows, Answers& answers) {
        windows.showReadyToInstall(QStringLiteral("2.5.0"),
                                   [&answers](bool install) { answers << (install ? "install" : "notNow"); });
    };
}
Show cannotInstallHere(const QUrl& page = QUrl(QStringLiteral("https://example.invalid/releases/2.5.0")))
{
    return [page](UpdateWindows& windows, Answers& answers) {
        windows.showCannotInstallHere(QStringLiteral("Zarn runs from a system package under /usr."), page,
                                      [&answers](bool open) { answers << (open ? "openPage" : "noPage"); });
    };
}
Show failure(UpdateFailureKind kind, const QString& reason = QStringLiteral("Connection refused"))
{
    return [kind, reason](UpdateWindows& windows, Answers& answers) {
        windows.showFailure(UpdateFailure{kind, reason}, [&answers] { answers << "acknowledge"; });
    };
}

// The update windows on screen now.
QList<UpdateWindow*> shownWindows()
{
    QList<UpdateWindow*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<UpdateWindow*>(widget); window && window->isVisible()) shown << window;
    return shown;
}

UpdateWindow* theShownWindow()
{
    const QList<UpdateWindow*> shown = shownWindows();
    return shown.size() == 1 ? shown.first() : nullptr;
}

QString labelTexts(const QWidget& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (!label->isHidden()) texts << label->text();
    return texts.join(u'\n');
}

QStringList buttonNames(const QWidget& window)
{
    QStringList names;
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        if (!button->isHidden()) names << button->objectName();
    return names;
}

QPushButton* button(const QWidget& window, const QString& name)
{
    return window.findChild<QPushButton*>(name);
}

}  // namespace

Q_DECLARE_METATYPE(Show)

class UpdateWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void cleanup()
    {
        // No window outlives its test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shownWindows().isEmpty());
    }

    void eachShowMakesItsWindow_data()
    {
        QTest::addColumn<Show>("show");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<bool>("indeterminate");

        QTest::newRow("checking") << checking() << "update.checking" << QStringList{"Checking for updates\u2026"}
                                  << QStringList{"update.cancel"} << QString() << true;
        QTest::newRow("up to date") << upToDate() << "update.upToDate"
                                    << QStringList{"You're up to date!",
                                                   "Zarn \u20682.4.1\u2069 is currently the newest version available."}
                                    << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("update found")
            << updateFound() << "update.found"
            << QStringList{"A new version of Zarn is available!",
                           "Zarn \u20682.5.0\u2069 is now available\u2014you have \u20682.4.1\u2069.", "Release Notes:"}
            << QStringList{"update.skip", "update.later", "update.install"} << "update.install" << false;
        QTest::newRow("update found, notes unread")
            << updateFound(offer({}, QStringLiteral("The server answered 404"))) << "update.found"
            << QStringList{"The release notes could not be loaded: \u2068The server answered 404\u2069"}
            << QStringList{"update.skip", "update.later", "update.install"} << "update.install" << false;
        QTest::newRow("downloading") << downloading() << "update.downloading"
                                     << QStringList{"Downloading update\u2026", "0 bytes of 2.5 MB"}
                                     << QStringList{"update.cancel"} << QString() << false;
        QTest::newRow("ready") << readyToInstall() << "update.ready"
                               << QStringList{"Ready to Install", "Zarn \u20682.5.0\u2069 is ready to be installed."}
                               << QStringList{"update.installAndRelaunch"} << "update.installAndRelaunch" << false;
        QTest::newRow("cannot install, a page")
            << cannotInstallHere() << "update.cannotInstallHere"
            << QStringList{"Zarn can't update itself here", "Zarn runs from a system package under /usr.",
                           "Nothing was changed."}
            << QStringList{"update.ok", "update.openPage"} << "update.openPage" << false;
        QTest::newRow("cannot install, no page") << cannotInstallHere(QUrl()) << "update.cannotInstallHere"
                                                 << QStringList{"Zarn runs from a system package under /usr."}
                                                 << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("feed unreachable")
            << failure(UpdateFailureKind::feedUnreachable) << "update.failure"
            << QStringList{"The update server could not be reached.", "Connection refused"} << QStringList{"update.ok"}
            << "update.ok" << false;
        QTest::newRow("malformed feed")
            << failure(UpdateFailureKind::malformedFeed, QStringLiteral("Line 3: not an RSS 2.0 feed"))
            << "update.failure"
            << QStringList{"The update information could not be read.", "Line 3: not an RSS 2.0 feed"}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("bad signature")
            << failure(UpdateFailureKind::badSignature, QStringLiteral("The signature does not verify"))
            << "update.failure"
            << QStringList{"The update is improperly signed and was not installed.",
                           "The installed version of Zarn was not changed.", "The signature does not verify"}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("download failed")
            << failure(UpdateFailureKind::downloadFailed, QStringLiteral("Status 503")) << "update.failure"
            << QStringList{"The update could not be downloaded.", "Status 503"} << QStringList{"update.ok"}
            << "update.ok" << false;
        QTest::newRow("cannot install")
            << failure(UpdateFailureKind::installFailed, QStringLiteral("No space left on device")) << "update.failure"
            << QStringList{"The update could not be installed.", "No space left on device"}
            << QStringList{"update.ok"} << "update.ok" << false;
    }

    // A real window of its own, seen (raised and active), dark under a light
    // desktop, with its texts in plain text and its buttons.
    void eachShowMakesItsWindow()
    {
        QFETCH(Show, show);
        QFETCH(QString, window);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(bool, indeterminate);
        const QPalette desktop = QApplication::palette();
        QPalette light = desktop;
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        QApplication::setPalette(light);
        auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });

        UpdateWindows windows;
        Answers answers;
        show(windows, answers);
        UpdateWindow* shown = theShownWindow();
        QVERIFY(shown);
        QCOMPARE(windows.shownWindow(), shown);
        QCOMPARE(shown->objectName(), window);
        QVERIFY(shown->isWindow());
        QCOMPARE(shown->windowType(), Qt::Dialog);
        QVERIFY(!shown->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(shown->windowTitle(), QStringLiteral("Software Update"));
        QTRY_COMPARE(QApplication::activeWindow(), shown);
        QVERIFY(shown->palette().color(QPalette::Window).lightness() < 64);
        QVERIFY(shown->palette().color(QPalette::WindowText).lightness() > 192);

        const QString shownTexts = labelTexts(*shown);
        for (const QString& text : texts) QVERIFY2(shownTexts.contains(text), qPrintable(shownTexts));
        for (const QLabel* label : shown->findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(buttonNames(*shown), buttons);
        for (const QPushButton* each : shown->findChildren<QPushButton*>())
            QCOMPARE(each->isDefault(), each->objectName() == defaultButton);
        if (auto* bar = shown->findChild<QProgressBar*>(QStringLiteral("update.progress")))
            QCOMPARE(bar->maximum() == 0, indeterminate);
        else
            QVERIFY(!indeterminate);
        QVERIFY(answers.isEmpty());
    }

    void buttonsAnswerOnce_data()
    {
        QTest::addColumn<Show>("show");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");

        QTest::newRow("checking, Cancel") << checking() << "update.cancel" << "cancel";
        QTest::newRow("up to date, OK") << upToDate() << "update.ok" << "acknowledge";
        QTest::newRow("Skip This Version") << updateFound() << "update.skip" << "skip";
        QTest::newRow("Remind Me Later") << updateFound() << "update.later" << "later";
        QTest::newRow("Install Update") << updateFound() << "update.install" << "install";
        QTest::newRow("downloading, Cancel") << downloading() << "update.cancel" << "cancel";
        QTest::newRow("Install and Relaunch") << readyToInstall() << "update.installAndRelaunch" << "install";
        QTest::newRow("Open Release Page") << cannotInstallHere() << "update.openPage" << "openPage";
        QTest::newRow("cannot install, OK") << cannotInstallHere() << "update.ok" << "noPage";
        QTest::newRow("error, OK") << failure(UpdateFailureKind::badSignature) << "update.ok" << "acknowledge";
    }

    // A click answers its choice and takes the window away; nothing more of
    // the window answers: another click, another button, Escape, closing.
    void buttonsAnswerOnce()
    {
        QFETCH(Show, show);
        QFETCH(QString, button);
        QFETCH(QString, answer);
        UpdateWindows windows;
        Answers answers;
        show(windows, answers);
        QPointer<UpdateWindow> shown = theShownWindow();
        QVERIFY(shown);
        QPushButton* clicked = ::button(*shown, button);
        QVERIFY(clicked);
        QTest::mouseClick(clicked, Qt::LeftButton);
        QCOMPARE(answers, Answers{answer});
        QVERIFY(shownWindows().isEmpty());
        QVERIFY(!windows.shownWindow());

        clicked->click();
        for (QPushButton* other : shown->findChildren<QPushButton*>()) other->click();
        shown->show();
        QTest::keyClick(shown, Qt::Key_Escape);
        QVERIFY(!shown->isVisible());
        shown->show();
        shown->close();
        QVERIFY(!shown->isVisible());
        QCOMPARE(answers, Answers{answer});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shown);
    }

    void closingAnswersTheDismissingChoice_data()
    {
        QTest::addColumn<Show>("show");
        QTest::addColumn<QString>("answer");

        QTest::newRow("checking") << checking() << "cancel";
        QTest::newRow("up to date") << upToDate() << "acknowledge";
        QTest::newRow("update found") << updateFound() << "later";
        QTest::newRow("downloading") << downloading() << "cancel";
        QTest::newRow("ready") << readyToInstall() << "notNow";
        QTest::newRow("cannot install") << cannotInstallHere() << "noPage";
        QTest::newRow("error") << failure(UpdateFailureKind::feedUnreachable) << "acknowledge";
    }

    // By the title bar (a close event) or by Escape: the same answer, once.
    void closingAnswersTheDismissingChoice()
    {
        QFETCH(Show, show);
        QFETCH(QString, answer);
        for (const bool byEscape : {false, true}) {
            UpdateWindows windows;
            Answers answers;
            show(windows, answers);
            UpdateWindow* shown = theShownWindow();
            QVERIFY(shown);
            if (byEscape)
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                QVERIFY(shown->close());
            QCOMPARE(answers, Answers{answer});
            QVERIFY(shownWindows().isEmpty());
            shown->close();
            QCOMPARE(answers, Answers{answer});
        }
    }

    // One window at a time: the new one where the old one stood, active; the
    // old one answers nothing, now or when it is closed.
    void aNewShowReplacesTheOld()
    {
        UpdateWindows windows;
        Answers answers;
        checking()(windows, answers);
        QPointer<UpdateWindow> first = theShownWindow();
        QVERIFY(first);
        first->move(first->pos() + QPoint(40, 30));
        const QPoint centre = first->geometry().center();

        upToDate()(windows, answers);
        UpdateWindow* second = theShownWindow();
        QVERIFY(second);
        QVERIFY(second != first);
        QCOMPARE(second->objectName(), QStringLiteral("update.upToDate"));
        QVERIFY((second->geometry().center() - centre).manhattanLength() <= 2);
        QTRY_COMPARE(QApplication::activeWindow(), second);
        if (first) {
            first->close();
            if (QPushButton* cancel = button(*first, QStringLiteral("update.cancel"))) cancel->click();
        }
        QVERIFY(answers.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
    }

    // An answer's reply may show the session's next window at once, where
    // the answered one stood.
    void aReplyMayShowTheNextWindow()
    {
        UpdateWindows session;
        Answers replies;
        session.showUpdateFound(offer(), [&](UpdateOfferChoice choice) {
            replies << choiceWord(choice);
            session.showDownloading(10, [&replies] { replies << "cancel"; });
        });
        UpdateWindow* found = theShownWindow();
        QVERIFY(found);
        const QPoint centre = found->geometry().center();
        QTest::mouseClick(button(*found, QStringLiteral("update.install")), Qt::LeftButton);
        QCOMPARE(replies, Answers{"install"});
        UpdateWindow* next = theShownWindow();
        QVERIFY(next);
        QCOMPARE(next->objectName(), QStringLiteral("update.downloading"));
        QVERIFY((next->geometry().center() - centre).manhattanLength() <= 2);
    }

    // dismiss() takes the window away unanswered; its buttons answer
    // nothing after, and progress has no window to go to.
    void dismissClosesAndSilences_data()
    {
        QTest::addColumn<Show>("show");
        QTest::newRow("checking") << checking();
        QTest::newRow("update found") << updateFound();
        QTest::newRow("downloading") << downloading();
        QTest::newRow("ready") << readyToInstall();
        QTest::newRow("error") << failure(UpdateFailureKind::downloadFailed);
    }

    void dismissClosesAndSilences()
    {
        QFETCH(Show, show);
        UpdateWindows windows;
        Answers answers;
        show(windows, answers);
        QPointer<UpdateWindow> shown = theShownWindow();
        QVERIFY(shown);
        windows.dismiss();
        QVERIFY(shownWindows().isEmpty());
        QVERIFY(!windows.shownWindow());
        for (QPushButton* each : shown->findChildren<QPushButton*>()) each->click();
        shown->close();
        windows.showDownloadProgress(5, 10);
        windows.dismiss();
        QVERIFY(answers.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shown);
    }

    // The driver's end takes its window too, unanswered.
    void endOfTheDriverTakesItsWindow()
    {
        Answers answers;
        QPointer<UpdateWindow> shown;
        {
            UpdateWindows windows;
            updateFound()(windows, answers);
            shown = theShownWindow();
            QVERIFY(shown);
        }
        QVERIFY(shownWindows().isEmpty());
        QVERIFY(answers.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shown);
    }

    // Bytes of total follow the download; preparing keeps the window and
    // its Cancel, with an indeterminate bar.
    void downloadThenPreparing()
    {
        UpdateWindows windows;
        Answers answers;
        downloading(2'500'000)(windows, answers);
        UpdateWindow* shown = theShownWindow();
        QVERIFY(shown);
        auto* bar = shown->findChild<QProgressBar*>(QStringLiteral("update.progress"));
        auto* bytes = shown->findChild<QLabel*>(QStringLiteral("update.bytes"));
        QCOMPARE(bar->value(), 0);
        windows.showDownloadProgress(1'200'000, 2'500'000);
        QCOMPARE(bytes->text(), QStringLiteral("1.2 MB of 2.5 MB"));
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), 480);
        // More than the enclosure says shows as all of it.
        windows.showDownloadProgress(3'000'000, 2'500'000);
        QCOMPARE(bytes->text(), QStringLiteral("2.5 MB of 2.5 MB"));
        QCOMPARE(bar->value(), 1000);
        // Over 2 GiB: the bar's int range is not a count of bytes.
        windows.showDownloadProgress(qint64(1) << 31, qint64(1) << 32);
        QCOMPARE(bar->value(), 500);

        windows.showPreparing();
        QCOMPARE(theShownWindow(), shown);
        QCOMPARE(shown->objectName(), QStringLiteral("update.preparing"));
        QVERIFY(labelTexts(*shown).contains(QStringLiteral("Preparing the update\u2026")));
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(bytes->text(), QStringLiteral("The download is verified and is being unpacked."));
        QTest::mouseClick(button(*shown, QStringLiteral("update.cancel")), Qt::LeftButton);
        QCOMPARE(answers, Answers{"cancel"});
    }

    // Preparing shown on its own has no cancel to answer: no Cancel, and
    // closing only hides it until the session shows the next window.
    void preparingOnItsOwn()
    {
        UpdateWindows windows;
        Answers answers;
        windows.showPreparing();
        UpdateWindow* shown = theShownWindow();
        QVERIFY(shown);
        QCOMPARE(shown->objectName(), QStringLiteral("update.preparing"));
        QVERIFY(buttonNames(*shown).isEmpty());
        shown->close();
        QVERIFY(shownWindows().isEmpty());
        readyToInstall()(windows, answers);
        QCOMPARE(theShownWindow()->objectName(), QStringLiteral("update.ready"));
        QVERIFY(answers.isEmpty());
    }

    // Progress without a download window changes nothing.
    void progressWithoutADownload()
    {
        UpdateWindows windows;
        Answers answers;
        checking()(windows, answers);
        UpdateWindow* shown = theShownWindow();
        windows.showDownloadProgress(5, 10);
        QCOMPARE(theShownWindow(), shown);
        QCOMPARE(shown->objectName(), QStringLiteral("update.checking"));
    }

    // Versions and reasons are outside text: no markup, no control that
    // could reorder the sentence around them.
    void outsideTextShowsAsItIs()
    {
        UpdateWindows windows;
        Answers answers;
        upToDate(QStringLiteral("<b>2.4</b>\u202Egpj"))(windows, answers);
        QVERIFY(labelTexts(*theShownWindow())
                    .contains(QStringLiteral("Zarn \u2068<b>2.4</b>gpj\u2069 is currently the newest version available.")));
        failure(UpdateFailureKind::installFailed, QStringLiteral("<i>disk</i>\u2066full\u2069\u0007"))(windows, answers);
        QVERIFY(labelTexts(*theShownWindow()).contains(QStringLiteral("<i>disk</i>full")));
        QVERIFY(!labelTexts(*theShownWindow()).contains(QChar(0x2066)));
    }

    // The notes render through the Markdown view, within its bounds; its
    // links go to the link opener.
    void releaseNotesRenderAsMarkdown()
    {
        auto links = std::make_shared<ZarnTest::RecordingLinkOpener>();
        UpdateWindows windows(links);
        Answers answers;
        updateFound(offer(QStringLiteral("# Faster\n\nThe **tray** opens at once. [Details](https://example.invalid/2.5)")))(
            windows, answers);
        auto* notes = theShownWindow()->findChild<Zarn::MarkdownView*>(QStringLiteral("update.releaseNotes"));
        QVERIFY(notes);
        QTRY_VERIFY(!notes->isRendering());
        QCOMPARE(notes->document()->toPlainText().trimmed(), QStringLiteral("Faster\nThe tray opens at once. Details"));
        QVERIFY(notes->renderedHtml().contains(QStringLiteral("<strong>tray</strong>")));
        QVERIFY(!notes->isHidden());
        ZarnTest::clickText(*notes, QStringLiteral("Details"));
        QCOMPARE(links->handedOver, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/2.5"))});
        QVERIFY(answers.isEmpty());

        QString longNotes;
        while (longNotes.size() <= Zarn::MarkdownBounds::kMaxBytes) longNotes += QStringLiteral("A line of notes.\n\n");
        updateFound(offer(longNotes))(windows, answers);
        notes = theShownWindow()->findChild<Zarn::MarkdownView*>(QStringLiteral("update.releaseNotes"));
        QTRY_VERIFY(!notes->isRendering());
        QVERIFY(notes->document()->toPlainText().trimmed().endsWith(QChar(0x2026)));
        QVERIFY(notes->document()->toPlainText().size() < longNotes.size());

        // No notes and no failure: no notes section at all.
        updateFound(offer({}))(windows, answers);
        QVERIFY(!theShownWindow()->findChild<Zarn::MarkdownView*>());
        QVERIFY(!labelTexts(*theShownWindow()).contains(QStringLiteral("Release Notes:")));
    }
};

ZARN_TEST_MAIN(UpdateWindowsTest)
#include "tst_UpdateWindows.moc"

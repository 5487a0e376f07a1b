// The updater's windows, driven through the driver the standard updater
// calls, under the offscreen platform: what each shows, what each button and
// a closed window answer, one window at a time, and nothing after dismiss().
#include "MarkdownClick.h"
#include "NestedNotes.h"

#include "Zarn/Common/MarkdownBounds.h"
#include "Zarn/Common/MarkdownNesting.h"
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
#include <QScrollArea>
#include <QtTest>

using Platform::FailedUpdateRecord;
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

// Both versions are fixed, 2.5.0 offered to a running 2.4.1, so the texts the rows expect can be
// literal. Only the notes and their failure vary: offer({}) has neither, and offer({}, reason) is
// an offer whose notes could not be read.
UpdateOffer offer(const QString& notes = QStringLiteral("Faster **wallpapers**."), const QString& failure = {})
{
    Platform::UpdateItem item{.version = *Platform::UpdateVersion::parse(u"2.5.0"),
                              .displayVersion = QStringLiteral("2.5.0")};
    // The focus field keeps its default here; anUnaskedOfferTakesNoFocus sets it on its own copy.
    return {.item = item, .runningDisplayVersion = QStringLiteral("2.4.1"), .releaseNotes = notes,
            .releaseNotesFailure = failure};
}

// Turns a choice into the word that the expected answers are written in, so one list of strings
// can hold the replies of every kind of window.
QString choiceWord(UpdateOfferChoice choice)
{
    switch (choice) {
    case UpdateOfferChoice::install: return QStringLiteral("install");
    case UpdateOfferChoice::skipThisVersion: return QStringLiteral("skip");
    case UpdateOfferChoice::remindMeLater: return QStringLiteral("later");
    }
    // Reached only by a value outside the three choices. The empty string it adds to the answers
    // matches none of the expected words, so such a choice fails the comparison.
    return {};
}

// Like the factories after it, this shows nothing yet: it returns a function that a data row can
// store and a test runs later on its own driver. The callback holds a reference to the caller's
// list, so it may answer only while that list lives.
Show checking()
{
    return [](UpdateWindows& windows, Answers& answers) { windows.showChecking([&answers] { answers << "cancel"; }); };
}
// The version is captured by value, since the returned function runs long after the argument,
// often a temporary, is gone.
Show upToDate(const QString& version = QStringLiteral("2.4.1"))
{
    return [version](UpdateWindows& windows, Answers& answers) {
        windows.showUpToDate(version, [&answers] { answers << "acknowledge"; });
    };
}
// The closure keeps its own copy of the offer. The default argument is a temporary that ends with
// the call, so capturing the reference would leave it dangling by the time the row runs.
Show updateFound(const UpdateOffer& shown = offer())
{
    return [shown](UpdateWindows& windows, Answers& answers) {
        windows.showUpdateFound(shown, [&answers](UpdateOfferChoice choice) { answers << choiceWord(choice); });
    };
}
// The default of 2,500,000 bytes reads as "2.5 MB" in the window: the units are decimal, a million
// bytes to the megabyte.
Show downloading(qint64 expected = 2'500'000)
{
    return [expected](UpdateWindows& windows, Answers& answers) {
        windows.showDownloading(expected, [&answers] { answers << "cancel"; });
    };
}
// The driver answers with a bool here; it becomes "install" or "notNow" so that a failed
// comparison names the choice.
Show readyToInstall()
{
    return [](UpdateWindows& windows, Answers& answers) {
        windows.showReadyToInstall(QStringLiteral("2.5.0"),
                                   [&answers](bool install) { answers << (install ? "install" : "notNow"); });
    };
}
// The page comes first because it is what the rows vary; the driver takes the reason first. An
// empty QUrl() stands for an update with no page to open, which gives a window without that
// button.
Show cannotInstallHere(const QUrl& page = QUrl(QStringLiteral("https://example.invalid/releases/2.5.0")),
                       const QString& reason = QStringLiteral("Zarn runs from a system package under /usr."))
{
    return [page, reason](UpdateWindows& windows, Answers& answers) {
        windows.showCannotInstallHere(reason, page, [&answers](bool open) { answers << (open ? "openPage" : "noPage"); });
    };
}
// The reason goes into the failure but is absent from the texts the rows expect;
// outsideTextShowsAsItIs checks that it stays out of the window.
Show failure(UpdateFailureKind kind, const QString& reason = QStringLiteral("Connection refused"))
{
    return [kind, reason](UpdateWindows& windows, Answers& answers) {
        windows.showFailure(UpdateFailure{kind, reason}, [&answers] { answers << "acknowledge"; });
    };
}

// One string serves as both the version and the displayed version, and an empty one stands for a
// record whose version is not known. The detail is the same for each cause, so a test can look for
// its words in the window and expect not to find them.
Show rolledBack(const QString& displayVersion, FailedUpdateRecord::Cause cause)
{
    return [displayVersion, cause](UpdateWindows& windows, Answers& answers) {
        const FailedUpdateRecord record{.version = displayVersion,
                                        .displayVersion = displayVersion,
                                        .cause = cause,
                                        .detail = QStringLiteral("The new version exited with status 1")};
        windows.showUpdateRolledBack(record, [&answers] { answers << "acknowledge"; });
    };
}

// The update windows on screen now.
QList<UpdateWindow*> shownWindows()
{
    // Asks Qt for its top-level widgets rather than the driver for its window, so the tests have a
    // second witness to what the driver reports.
    QList<UpdateWindow*> shown;
    // A closed window can still be among the top-level widgets until its deferred deletion runs,
    // so only visible ones count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<UpdateWindow*>(widget); window && window->isVisible()) shown << window;
    return shown;
}

// Null when no window is shown and also when two or more are, so a test that verifies the result
// has checked "one window at a time" as well.
UpdateWindow* theShownWindow()
{
    const QList<UpdateWindow*> shown = shownWindows();
    return shown.size() == 1 ? shown.first() : nullptr;
}

// The texts of the labels, one after another, for contains() checks. Labels hidden on purpose are
// left out. isHidden() asks about the label itself, where isVisible() would also be false whenever
// the window around it is not shown.
QString labelTexts(const QWidget& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (!label->isHidden()) texts << label->text();
    return texts.join(u'\n');
}

// Names come in the order findChildren() walks the object tree, and the rows compare the whole
// list, so a button that is added, missing or moved in the tree fails the comparison.
QStringList buttonNames(const QWidget& window)
{
    QStringList names;
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        if (!button->isHidden()) names << button->objectName();
    return names;
}

// Null when the window has no button of that name. Hidden buttons are found too, unlike in
// buttonNames().
QPushButton* button(const QWidget& window, const QString& name)
{
    return window.findChild<QPushButton*>(name);
}

}  // namespace

// Lets the std::function type be a column of a data table and be read back with QFETCH. The macro
// specializes a template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Show)

class UpdateWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The expected texts hold
    // formatted sizes such as "1.2 MB", whose decimal point and unit would otherwise follow the
    // locale of the machine.
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Runs after each test and row, also after a failed one. Without an event loop turning between
    // tests, objects given to deleteLater() would linger, so their deletion is carried out here
    // before looking for windows left open.
    void cleanup()
    {
        // No window outlives its test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shownWindows().isEmpty());
    }

    // The columns are checked with different strictness. Texts need only be contained in what the
    // window shows, so a row may list just the ones that matter to it, while buttons must match as
    // a whole list. An empty defaultButton means that no button is the default, and indeterminate
    // is false for windows without a progress bar too.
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
        // U+2068 and U+2069 are Unicode's first strong isolate and its closing mark. They wrap
        // each value put into a sentence, so that a version with right-to-left characters cannot
        // change the order of the words around it.
        QTest::newRow("up to date") << upToDate() << "update.upToDate"
                                    << QStringList{"You're up to date!",
                                                   "Zarn \u20682.4.1\u2069 is currently the newest version available."}
                                    << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("update found")
            << updateFound() << "update.found"
            << QStringList{"A new version of Zarn is available!",
                           "Zarn \u20682.5.0\u2069 is now available\u2014you have \u20682.4.1\u2069.", "Release Notes:"}
            << QStringList{"update.skip", "update.later", "update.install"} << "update.install" << false;
        // With no notes but a failure, the window says why they are missing and still offers all
        // three choices: unread notes do not stand in the way of the update.
        QTest::newRow("update found, notes unread")
            << updateFound(offer({}, QStringLiteral("The server answered 404"))) << "update.found"
            << QStringList{"The release notes could not be loaded: \u2068The server answered 404\u2069"}
            << QStringList{"update.skip", "update.later", "update.install"} << "update.install" << false;
        // The state before any progress is reported. The total is known from the start, so the bar
        // is already determinate.
        QTest::newRow("downloading") << downloading() << "update.downloading"
                                     << QStringList{"Downloading update\u2026", "0 bytes of 2.5 MB"}
                                     << QStringList{"update.cancel"} << QString() << false;
        // There is no button for declining; "notNow" comes from closing the window, which
        // closingAnswersTheDismissingChoice covers.
        QTest::newRow("ready") << readyToInstall() << "update.ready"
                               << QStringList{"Ready to Install", "Zarn \u20682.5.0\u2069 is ready to be installed."}
                               << QStringList{"update.installAndRelaunch"} << "update.installAndRelaunch" << false;
        // With a page to open, opening it is the default and OK is the way to decline.
        QTest::newRow("cannot install, a page")
            << cannotInstallHere() << "update.cannotInstallHere"
            << QStringList{"Zarn can't update itself here", "Zarn runs from a system package under /usr.",
                           "Nothing was changed."}
            << QStringList{"update.ok", "update.openPage"} << "update.openPage" << false;
        // Without a page the button for it is gone, and OK takes over as the default.
        QTest::newRow("cannot install, no page") << cannotInstallHere(QUrl()) << "update.cannotInstallHere"
                                                 << QStringList{"Zarn runs from a system package under /usr."}
                                                 << QStringList{"update.ok"} << "update.ok" << false;
        // The user's words, each kind its own; the technical reason is the log's.
        const QString tryLater = QStringLiteral("Check your connection to the internet, then try again later.");
        // Shared by the two rows in which a finished download is rejected, a bad signature and a
        // wrong length.
        const QString deleted =
            QStringLiteral("The downloaded file was deleted. The installed version of Zarn was not changed.");
        QTest::newRow("feed unreachable")
            << failure(UpdateFailureKind::feedUnreachable) << "update.failure"
            << QStringList{"The update server could not be reached.", tryLater} << QStringList{"update.ok"} << "update.ok"
            << false;
        QTest::newRow("malformed feed")
            << failure(UpdateFailureKind::malformedFeed, QStringLiteral("Line 3: not an RSS 2.0 feed"))
            << "update.failure" << QStringList{"The update information could not be read.", "Try again later."}
            << QStringList{"update.ok"} << "update.ok" << false;
        // The feed was reached and read, yet none of its items could be used, so the advice
        // differs from that of an unreachable server: it says nothing of the connection.
        QTest::newRow("every item of the feed refused")
            << failure(UpdateFailureKind::noUsableUpdate, QStringLiteral("the enclosure has no signature"))
            << "update.failure"
            << QStringList{"The update could not be checked.",
                           "The update server offered no version that Zarn can use. Try again later."}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("bad signature")
            << failure(UpdateFailureKind::badSignature, QStringLiteral("The signature does not verify"))
            << "update.failure" << QStringList{"The update is improperly signed and was not installed.", deleted}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("wrong length")
            << failure(UpdateFailureKind::wrongLength, QStringLiteral("the file's length is not the enclosure's"))
            << "update.failure"
            << QStringList{"The downloaded update is incomplete or damaged and was not installed.", deleted}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("download failed")
            << failure(UpdateFailureKind::downloadFailed, QStringLiteral("Status 503")) << "update.failure"
            << QStringList{"The update could not be downloaded.", tryLater} << QStringList{"update.ok"} << "update.ok"
            << false;
        QTest::newRow("not enough space")
            << failure(UpdateFailureKind::notEnoughSpace, QStringLiteral("Write failed")) << "update.failure"
            << QStringList{"There is not enough space on the disk for the update.",
                           "Free some space in your home folder, then try again. The installed version of Zarn was not "
                           "changed."}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("cannot install")
            << failure(UpdateFailureKind::installFailed, QStringLiteral("The staging folder is missing.")) << "update.failure"
            << QStringList{"The update could not be installed.", "The installed version of Zarn was not changed."}
            << QStringList{"update.ok"} << "update.ok" << false;
        // A value that is none of the enumerators must still give a complete window. It falls back
        // to the texts of installFailed, the same as in the row above.
        QTest::newRow("a kind this window does not know")
            << failure(static_cast<UpdateFailureKind>(1000)) << "update.failure"
            << QStringList{"The update could not be installed.", "The installed version of Zarn was not changed."}
            << QStringList{"update.ok"} << "update.ok" << false;
        QTest::newRow("an update gone back from")
            << rolledBack(QStringLiteral("2.5.0"), FailedUpdateRecord::Cause::exited) << "update.rolledBack"
            << QStringList{"The update to Zarn \u20682.5.0\u2069 could not be installed.",
                           "The new version stopped right after it started, so the version you had before was put back."}
            << QStringList{"update.ok"} << "update.ok" << false;
        // With no version the heading drops the name altogether, "The update could not be
        // installed.", rather than showing an empty pair of isolates.
        QTest::newRow("an interrupted update of no known version")
            << rolledBack(QString(), FailedUpdateRecord::Cause::interrupted) << "update.rolledBack"
            << QStringList{"The update could not be installed.", "Installing was interrupted"} << QStringList{"update.ok"}
            << "update.ok" << false;
    }

    // A real window of its own, seen (raised and active), dark under a light
    // desktop, with its texts in plain text and its buttons.
    void eachShowMakesItsWindow()
    {
        // QFETCH finds the column by the variable's name and checks its type, so these names and
        // types must match the addColumn() calls of the data function.
        QFETCH(Show, show);
        QFETCH(QString, window);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(bool, indeterminate);
        const QPalette desktop = QApplication::palette();
        // The application's palette is made light first. Otherwise a window that merely inherited
        // its colors from a dark desktop would pass the darkness check below.
        QPalette light = desktop;
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        QApplication::setPalette(light);
        // QVERIFY and QCOMPARE return from the function when they fail, so the palette is restored
        // by a scope guard and not by a last line. The guard is declared before the driver and
        // therefore runs after the driver and its window are gone.
        auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });

        UpdateWindows windows;
        Answers answers;
        show(windows, answers);
        UpdateWindow* shown = theShownWindow();
        QVERIFY(shown);
        // The driver's own account must agree with the window found among Qt's top-level widgets.
        QCOMPARE(windows.shownWindow(), shown);
        QCOMPARE(shown->objectName(), window);
        QVERIFY(shown->isWindow());
        QCOMPARE(shown->windowType(), Qt::Dialog);
        // The frame carries the title bar, and with it a way to close the window; the window of an
        // update ready to install has no button that declines.
        QVERIFY(!shown->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(shown->windowTitle(), QStringLiteral("Software Update"));
        // Activation arrives through the event loop, so it is waited for, not read at once.
        QTRY_COMPARE(QApplication::activeWindow(), shown);
        // Lightness runs from 0 to 255. Colors taken from the light palette would be white at 255
        // and black at 0, and would fail both of these checks.
        QVERIFY(shown->palette().color(QPalette::Window).lightness() < 64);
        QVERIFY(shown->palette().color(QPalette::WindowText).lightness() > 192);

        const QString shownTexts = labelTexts(*shown);
        for (const QString& text : texts) QVERIFY2(shownTexts.contains(text), qPrintable(shownTexts));
        // A QLabel's default is to guess the format, which would render a text that looks like
        // HTML. Hidden labels are checked as well, since they could be shown later.
        for (const QLabel* label : shown->findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(buttonNames(*shown), buttons);
        // Goes over all the buttons, so a second default fails too, not only a missing one.
        for (const QPushButton* each : shown->findChildren<QPushButton*>())
            QCOMPARE(each->isDefault(), each->objectName() == defaultButton);
        // Qt draws a busy bar when minimum and maximum are both 0, so a maximum of 0 is what marks
        // it as indeterminate. A window without a bar must not be listed as indeterminate.
        if (auto* bar = shown->findChild<QProgressBar*>(QStringLiteral("update.progress")))
            QCOMPARE(bar->maximum() == 0, indeterminate);
        else
            QVERIFY(!indeterminate);
        // Showing and activating a window must not count as an answer.
        QVERIFY(answers.isEmpty());
    }

    // The same button name can carry different answers: "update.ok" acknowledges in most windows
    // here, but means "noPage" where a release page was offered. That is why each row pairs its
    // own show with the button.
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
        // A QPointer turns null when the window is destroyed, which the last check of this test
        // relies on.
        QPointer<UpdateWindow> shown = theShownWindow();
        QVERIFY(shown);
        // The fetched column is also called button and hides the helper, so the helper is reached
        // through the global scope.
        QPushButton* clicked = ::button(*shown, button);
        QVERIFY(clicked);
        QTest::mouseClick(clicked, Qt::LeftButton);
        // Checked right after the click, with no waiting: the answer is given and the window taken
        // away while the click is being handled.
        QCOMPARE(answers, Answers{answer});
        QVERIFY(shownWindows().isEmpty());
        QVERIFY(!windows.shownWindow());

        // The window is hidden but not destroyed yet, as its deletion waits for the event loop, so
        // its buttons can still be clicked. This is what a second click already under way would
        // do.
        clicked->click();
        for (QPushButton* other : shown->findChildren<QPushButton*>()) other->click();
        // Shown again so that Escape has a visible window to act on. It must hide the window once
        // more without adding an answer; the same is then done for a close event.
        shown->show();
        QTest::keyClick(shown, Qt::Key_Escape);
        QVERIFY(!shown->isVisible());
        shown->show();
        shown->close();
        QVERIFY(!shown->isVisible());
        QCOMPARE(answers, Answers{answer});
        // Carries out the pending deletion. The pointer turning null shows that the answered
        // window is really freed and not just hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shown);
    }

    // Closing picks the answer that commits to nothing: "later" and not "skip" for an offer,
    // "notNow" for an update ready to install, and "noPage" where a page could be opened.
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
        // Each way of closing gets a driver and a list of its own, because a window answers just
        // once and the second way would find it already silent.
        for (const bool byEscape : {false, true}) {
            UpdateWindows windows;
            Answers answers;
            show(windows, answers);
            UpdateWindow* shown = theShownWindow();
            QVERIFY(shown);
            // close() returns whether the window accepted the close event, so the other branch
            // also checks that the window does not refuse it.
            if (byEscape)
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                QVERIFY(shown->close());
            QCOMPARE(answers, Answers{answer});
            QVERIFY(shownWindows().isEmpty());
            // The window is closed but its deletion is still pending, so the pointer is good for a
            // second close, which must add nothing to the list.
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
        // The first pair of parentheses builds the show and the second runs it on this driver.
        checking()(windows, answers);
        QPointer<UpdateWindow> first = theShownWindow();
        QVERIFY(first);
        // Moved off the place it was given, as a user might do. Otherwise a new window at the
        // default place could match by chance, without the driver having carried the position
        // over.
        first->move(first->pos() + QPoint(40, 30));
        const QPoint centre = first->geometry().center();

        upToDate()(windows, answers);
        UpdateWindow* second = theShownWindow();
        QVERIFY(second);
        QVERIFY(second != first);
        QCOMPARE(second->objectName(), QStringLiteral("update.upToDate"));
        // The two windows differ in size, so their centers are compared and not their corners.
        // Halving an odd width or height rounds, so a pixel off on each axis, 1 + 1 = 2, still
        // passes.
        QVERIFY((second->geometry().center() - centre).manhattanLength() <= 2);
        QTRY_COMPARE(QApplication::activeWindow(), second);
        // The wait above runs the event loop, which may already have deleted the old window. If it
        // is still there, closing it and clicking its Cancel must both stay without an answer.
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
        // The callback calls back into the driver that is in the middle of answering. The driver
        // must therefore be finished with the answered window's callback before it runs it, or the
        // new window would be mixed up with the old.
        session.showUpdateFound(offer(), [&](UpdateOfferChoice choice) {
            replies << choiceWord(choice);
            session.showDownloading(10, [&replies] { replies << "cancel"; });
        });
        UpdateWindow* found = theShownWindow();
        QVERIFY(found);
        // Read before the click, since the window is answered and taken away during it.
        const QPoint centre = found->geometry().center();
        QTest::mouseClick(button(*found, QStringLiteral("update.install")), Qt::LeftButton);
        // One reply only: replacing the answered window must not make it answer again with its
        // dismissing choice.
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
        // There is no answer column, as the one correct outcome for each row is an empty list.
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
        // Held in a QPointer so that the test can go on using the window after dismiss() and later
        // see that it was destroyed.
        QPointer<UpdateWindow> shown = theShownWindow();
        QVERIFY(shown);
        windows.dismiss();
        QVERIFY(shownWindows().isEmpty());
        QVERIFY(!windows.shownWindow());
        // These clicks reach a window that is dismissed but not yet deleted. Its callbacks must
        // already be cut off, or a session that has ended would still receive answers.
        for (QPushButton* each : shown->findChildren<QPushButton*>()) each->click();
        shown->close();
        // With no window left, a late progress report and a second dismiss() must both do nothing.
        windows.showDownloadProgress(5, 10);
        windows.dismiss();
        QVERIFY(answers.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shown);
    }

    // The driver's end takes its window too, unanswered.
    void endOfTheDriverTakesItsWindow()
    {
        // Declared outside the inner block so that it outlives the driver: it can be read
        // afterwards, and a callback run from the destructor would still have a list to write to.
        Answers answers;
        QPointer<UpdateWindow> shown;
        {
            UpdateWindows windows;
            updateFound()(windows, answers);
            shown = theShownWindow();
            QVERIFY(shown);
        }
        // The window is off the screen as soon as the driver is destroyed, while freeing it may
        // wait for the deferred deletion run below.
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
        // These pointers are used to the end of the test, which works because progress and
        // preparing change this one window and do not build another.
        auto* bar = shown->findChild<QProgressBar*>(QStringLiteral("update.progress"));
        auto* bytes = shown->findChild<QLabel*>(QStringLiteral("update.bytes"));
        QCOMPARE(bar->value(), 0);
        windows.showDownloadProgress(1'200'000, 2'500'000);
        QCOMPARE(bytes->text(), QStringLiteral("1.2 MB of 2.5 MB"));
        QCOMPARE(bar->maximum(), 1000);
        // The bar counts in thousandths of the total: 1,200,000 * 1000 / 2,500,000 = 480.
        QCOMPARE(bar->value(), 480);
        // More than the enclosure says shows as all of it.
        windows.showDownloadProgress(3'000'000, 2'500'000);
        // The received 3,000,000 is capped at the total of 2,500,000, in the text as well as in
        // the bar.
        QCOMPARE(bytes->text(), QStringLiteral("2.5 MB of 2.5 MB"));
        QCOMPARE(bar->value(), 1000);
        // Over 2 GiB: the bar's int range is not a count of bytes.
        windows.showDownloadProgress(qint64(1) << 31, qint64(1) << 32);
        // 2,147,483,648 is one more than the largest 32-bit int, so the share must be worked out
        // in 64 bits before it goes to the bar. Half of 4,294,967,296 is 500 thousandths.
        QCOMPARE(bar->value(), 500);

        windows.showPreparing();
        // The same window goes on under a new object name, so it neither moves nor takes the focus
        // again between the two steps.
        QCOMPARE(theShownWindow(), shown);
        QCOMPARE(shown->objectName(), QStringLiteral("update.preparing"));
        QVERIFY(labelTexts(*shown).contains(QStringLiteral("Preparing the update\u2026")));
        QCOMPARE(bar->maximum(), 0);
        // The label that counted the bytes now carries the explanation, since there is no count
        // left to show.
        QCOMPARE(bytes->text(), QStringLiteral("The download is verified and is being unpacked."));
        // The answer still goes to the callback given to showDownloading(); showPreparing() takes
        // none of its own.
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
        // buttonNames() leaves out hidden buttons, so this holds whether the Cancel is missing or
        // merely hidden.
        QVERIFY(buttonNames(*shown).isEmpty());
        shown->close();
        QVERIFY(shownWindows().isEmpty());
        // A preparing window that the user closed must not keep the next one from appearing.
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
        // Checked by pointer: the window for checking is left in place, not replaced by a download
        // window or renamed.
        QCOMPARE(theShownWindow(), shown);
        QCOMPARE(shown->objectName(), QStringLiteral("update.checking"));
    }

    // Versions and reasons are outside text: no markup, no control that
    // could reorder the sentence around them.
    void outsideTextShowsAsItIs()
    {
        UpdateWindows windows;
        Answers answers;
        // U+202E is the right-to-left override, which would show the rest of the line reversed. It
        // is removed, so "gpj" follows the tag directly, while the tags stay as typed characters.
        upToDate(QStringLiteral("<b>2.4</b>\u202Egpj"))(windows, answers);
        QVERIFY(labelTexts(*theShownWindow())
                    .contains(QStringLiteral("Zarn \u2068<b>2.4</b>gpj\u2069 is currently the newest version available.")));
        // Here an isolate and its closing mark arrive from outside, along with a control
        // character, U+0007. "disk</i>" and "full" end up side by side once the marks between them
        // are dropped.
        cannotInstallHere(QUrl(), QStringLiteral("<i>disk</i>\u2066full\u2069\u0007"))(windows, answers);
        QVERIFY(labelTexts(*theShownWindow()).contains(QStringLiteral("<i>disk</i>full")));
        // The reason is a sentence of its own and gets no isolates from the window, so an isolate
        // found here could only have come from the text.
        QVERIFY(!labelTexts(*theShownWindow()).contains(QChar(0x2066)));
        // A failure's technical reason is not the user's to read.
        failure(UpdateFailureKind::installFailed, QStringLiteral("Write failed: <i>disk</i>"))(windows, answers);
        // Each show replaces the window before it, so theShownWindow() is asked again each time
        // and the earlier reason cannot be found in its place.
        QVERIFY(!labelTexts(*theShownWindow()).contains(QStringLiteral("disk</i>")));
        QVERIFY(!labelTexts(*theShownWindow()).contains(QStringLiteral("Write failed")));
        // Nor is the technical account of an update gone back from: it is logged.
        rolledBack(QStringLiteral("2.5.0"), FailedUpdateRecord::Cause::interrupted)(windows, answers);
        QVERIFY(labelTexts(*theShownWindow()).contains(QStringLiteral("Installing was interrupted")));
        // These words are in the detail that rolledBack() puts into each record, so finding them
        // would mean that the detail is shown.
        QVERIFY(!labelTexts(*theShownWindow()).contains(QStringLiteral("exited with status")));
    }

    // The notes render through the Markdown view, within its bounds; its
    // links go to the link opener.
    void releaseNotesRenderAsMarkdown()
    {
        // The opener is shared with the driver, and the test keeps its own pointer to read what
        // was handed over. A click is recorded there and no browser starts.
        auto links = std::make_shared<ZarnTest::RecordingLinkOpener>();
        UpdateWindows windows(links);
        Answers answers;
        updateFound(offer(QStringLiteral("# Faster\n\nThe **tray** opens at once. [Details](https://example.invalid/2.5)")))(
            windows, answers);
        auto* notes = theShownWindow()->findChild<Zarn::MarkdownView*>(QStringLiteral("update.releaseNotes"));
        QVERIFY(notes);
        // Rendering finishes some time after the show, so the document is read only once the view
        // reports that it is done.
        QTRY_VERIFY(!notes->isRendering());
        // The plain text has the marks of the heading, the bold word and the link removed, which
        // shows that the Markdown was parsed and not merely displayed.
        QCOMPARE(notes->document()->toPlainText().trimmed(), QStringLiteral("Faster\nThe tray opens at once. Details"));
        QVERIFY(notes->renderedHtml().contains(QStringLiteral("<strong>tray</strong>")));
        QVERIFY(!notes->isHidden());
        ZarnTest::clickText(*notes, QStringLiteral("Details"));
        QCOMPARE(links->handedOver, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/2.5"))});
        // Following a link in the notes is not a choice: the offer stays open and unanswered.
        QVERIFY(answers.isEmpty());

        // Grows until it is just over the limit. The text is plain ASCII, so its count of
        // characters equals its count of UTF-8 bytes and can be compared with a limit in bytes.
        QString longNotes;
        while (longNotes.size() <= Zarn::MarkdownBounds::kMaxBytes) longNotes += QStringLiteral("A line of notes.\n\n");
        updateFound(offer(longNotes))(windows, answers);
        // Fetched again, because the second offer has a window and a view of its own.
        notes = theShownWindow()->findChild<Zarn::MarkdownView*>(QStringLiteral("update.releaseNotes"));
        QTRY_VERIFY(!notes->isRendering());
        // Notes over the limit are cut and end in an ellipsis, U+2026, so the reader can tell that
        // there was more.
        QVERIFY(notes->document()->toPlainText().trimmed().endsWith(QChar(0x2026)));
        QVERIFY(notes->document()->toPlainText().size() < longNotes.size());

        // No notes and no failure: no notes section at all.
        updateFound(offer({}))(windows, answers);
        // Searched by type alone, so a view under another name would be found too.
        QVERIFY(!theShownWindow()->findChild<Zarn::MarkdownView*>());
        QVERIFY(!labelTexts(*theShownWindow()).contains(QStringLiteral("Release Notes:")));
    }
    // An offer that came unasked (its reminder could not be posted) shows
    // without taking the focus from the window the user works in; one the
    // user asked for takes it. Under X11: the offscreen platform activates
    // every window it shows.
    void anUnaskedOfferTakesNoFocus()
    {
        // QSKIP returns from the test, so nothing below runs where activation cannot tell the two
        // kinds of offer apart.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the offscreen platform activates every window it shows");
        QWidget work;
        work.setWindowTitle(QStringLiteral("The user's work"));
        work.resize(300, 200);
        work.show();
        work.activateWindow();
        // The other window must really be active before the offer comes; otherwise the check that
        // it stays active would prove nothing.
        QTRY_COMPARE(QApplication::activeWindow(), &work);

        UpdateWindows windows;
        Answers answers;
        UpdateOffer unasked = offer();
        unasked.focus = Platform::UpdateOfferFocus::leftWhereItIs;
        updateFound(unasked)(windows, answers);
        UpdateWindow* shown = theShownWindow();
        QVERIFY(shown);
        // The offer has to be on screen first, since a window that was never shown takes no focus
        // either.
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QVERIFY(shown->testAttribute(Qt::WA_ShowWithoutActivating));
        // That something does not happen cannot be polled for. The fixed wait gives a late
        // activation time to arrive before the check.
        QTest::qWait(200);
        QCOMPARE(QApplication::activeWindow(), &work);

        // The counterpart, on the same driver: an offer with the default focus does become active,
        // so the check above does not pass just because activation never works here.
        updateFound()(windows, answers);
        QTRY_COMPARE(QApplication::activeWindow(), theShownWindow());
        QVERIFY(answers.isEmpty());
    }

    // However long an outside token (an entry's name, an address), the window
    // keeps within the screen's available room, its heading and OK in sight.
    void windowsKeepWithinTheScreen_data()
    {
        QTest::addColumn<Show>("show");
        QTest::addColumn<QString>("token");  // part of the shortened token the window shows
        // The prefix has 11 characters, so 3,989 x's bring the name to 4,000. An unbroken run like
        // this has no place to wrap, and a label would ask for its full width.
        const QString entry = QStringLiteral("zarn-1.1.0/") + QString(4000 - 11, u'x');
        // The beginning has 21 characters and 3,879 a's bring it to 3,900, before the ending that
        // the row looks for.
        const QString address = QStringLiteral("https://zarn.example/") + QString(3900 - 21, u'a') + QStringLiteral("/n.md");
        QTest::newRow("a 4,000-byte entry name")
            << cannotInstallHere(QUrl(), QStringLiteral("The archive holds an unsafe entry ") + entry) << "zarn-1.1.0/";
        // This row looks for the end of its token where the one before looks for the beginning, so
        // shortening may not simply cut off the tail of an address.
        QTest::newRow("a 3,900-character address")
            << updateFound(offer({}, address + QStringLiteral(" answered with HTTP status 404"))) << "/n.md";
        // The token is empty because this window does not show the reason at all. The row then
        // checks only that the window and its parts fit the screen.
        QTest::newRow("a long failure reason")
            << failure(UpdateFailureKind::installFailed, QStringLiteral("Cannot write ") + entry) << QString();
    }
    void windowsKeepWithinTheScreen()
    {
        QFETCH(Show, show);
        QFETCH(QString, token);
        UpdateWindows windows;
        Answers answers;
        show(windows, answers);
        UpdateWindow* shown = theShownWindow();
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // The available geometry leaves out panels and docks, where the platform reports them, so
        // the window has to fit the space that is really free.
        const QRect available = shown->screen()->availableGeometry();
        QVERIFY2(shown->width() <= available.width(),
                 qPrintable(QStringLiteral("%1 wide on %2").arg(shown->width()).arg(available.width())));
        QVERIFY(available.contains(shown->geometry()));
        // The heading and the buttons are what the user needs to understand and leave the window.
        // A heading that is not found is a null entry here, and the loop reports it.
        QList<QWidget*> inSight{shown->findChild<QLabel*>(QStringLiteral("update.heading"))};
        for (QPushButton* each : shown->findChildren<QPushButton*>()) inSight << each;
        for (QWidget* widget : inSight) {
            QVERIFY(widget && widget->isVisible());
            // A child's position is relative to its parent, so it is turned into screen
            // coordinates before it is compared with the screen's area.
            const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            QVERIFY2(available.contains(place), qPrintable(widget->objectName()));
        }
        if (!token.isEmpty()) QVERIFY2(labelTexts(*shown).contains(token), qPrintable(labelTexts(*shown).left(300)));
        // The ellipsis shows that the long token was shortened and not just clipped by the edge of
        // the label. A row without a token passes here either way.
        QVERIFY(labelTexts(*shown).contains(QChar(0x2026)) || token.isEmpty());
    }

    // Notes nested far deeper than the notes' frame is wide keep their text
    // inside it: blocks nest only as deep as its width leaves room to read,
    // and the deeper levels' words stay, flat.
    void nestedNotesStayInsideTheirFrame()
    {
        UpdateWindows windows;
        Answers answers;
        updateFound(offer(ZarnTest::nestedNotes(40)))(windows, answers);
        UpdateWindow* window = theShownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* notes = window->findChild<Zarn::MarkdownView*>(QStringLiteral("update.releaseNotes"));
        auto* frame = window->findChild<QScrollArea*>(QStringLiteral("update.releaseNotesFrame"));
        QVERIFY(notes && frame);
        // The frame is narrower than the window, so the notes must be measured against the frame;
        // fitting the window would not be enough.
        QVERIFY(frame->width() < window->width());
        // Laid out at the width it has in the frame.
        QTRY_VERIFY(!notes->isRendering() && notes->document()->textWidth() == notes->viewport()->width());
        // The part of the view that shows text, in the coordinates of the frame's own visible
        // area. Only its top left corner and right edge are checked, because long notes may run
        // past the bottom and be scrolled to.
        const QRect inFrame(notes->viewport()->mapTo(frame->viewport(), QPoint()), notes->viewport()->size());
        QVERIFY(frame->viewport()->rect().contains(inFrame.topLeft()));
        QVERIFY(inFrame.right() <= frame->viewport()->rect().right());

        const QTextDocument& document = *notes->document();
        // The least width a block may be left with, given in ems and turned into the document's
        // units by the theme's body size. It is rounded up so that the requirement is never a
        // fraction too lenient.
        const int readable = qCeil(Zarn::MarkdownNesting::kReadableEms * notes->theme().bodySize());
        // Walks the blocks in document order; the block after the last one is invalid and ends the
        // loop. What counts for each is the text width less its indent, so a deep block may be
        // indented only while enough room for reading remains.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const int indent = ZarnTest::blockIndent(block);
            QVERIFY2(document.textWidth() - indent >= readable, qPrintable(QStringLiteral("%1 indented %2").arg(block.text()).arg(indent)));
        }
        const QString shown = document.toPlainText();
        // Limiting the indent must not cost any words: each of the 40 levels has its name in the
        // text, also those too deep to be nested any further.
        for (int level = 1; level <= 40; ++level) QVERIFY(shown.contains(QStringLiteral("level%1").arg(level)));
    }
};

// The test class is declared in this source file and not in a header, so the generated moc code
// has to be included after it, as the next line does.
ZARN_TEST_MAIN(UpdateWindowsTest)
#include "tst_UpdateWindows.moc"

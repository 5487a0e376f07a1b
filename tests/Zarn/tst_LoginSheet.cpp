// The sign-in sheet as a user drives it, against the local identity service,
// with the tokens in the session's Secret Service and the sheet on the
// session's X server over the settings window. With ZARN_SHEET_SCREENSHOTS
// set to a folder, each step is saved there as a PNG.
#include "FakeCountdownTimer.h"

#include "Zarn/Login/LastLoginHintView.h"
#include "Zarn/Login/LoginEmailInputView.h"
#include "Zarn/Login/LoginHeaderView.h"
#include "Zarn/Login/LoginModalModel.h"
#include "Zarn/Login/LoginModalView.h"
#include "Zarn/Login/LoginOptionsButtonsView.h"
#include "Zarn/Login/LoginPhoneInputView.h"
#include "Zarn/Login/LoginVerificationButton.h"
#include "Zarn/Login/RequiredContactModel.h"
#include "Zarn/Login/RequiredContactView.h"
#include "Zarn/Login/VerificationCodeModel.h"
#include "Zarn/Login/VerificationCodeView.h"
#include "Zarn/Menu/MacMenuAccount.h"
#include "Zarn/Settings/SettingsWindow.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/NewWeChatRegistrationSession.h"
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/AuthSignInTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/ShortDeadlines.h"
#include "tests/support/TestAwait.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

using namespace Zarn;
using namespace ZarnTest;
using ZarnKit::AuthManager;
using Screen = LoginModalModel::Screen;

namespace {

// Drives the sheet with simulated clicks and keys, then checks the result from three sides: the
// sheet's own model and widgets, the shared AuthManager, and the requests and codes the identity
// service recorded. open() builds and presents a sheet from a set of sign-in steps, and some tests
// replace single steps to force an answer. Manager, service, settings window and log capture are
// shared by the tests, so init() signs out and resets them and cleanup() closes a sheet left open.
// The slots run in the order they are declared, and the final one reads the log that the earlier
// ones have written.
const QString kAlice = QStringLiteral("alice@example.test");
// Used both to pick code requests out of the service's record and to make the service fail them.
const QString kCodePath = QStringLiteral("/api/experience/verification/verification-code");

// One presented sheet and what a test reads off it.
struct Sheet {
    // Turns null when the dialog is destroyed, which is how a test learns that the sheet has gone.
    QPointer<QDialog> dialog;
    // Found inside the dialog and not guarded like it: this pointer and the view may be used only
    // while the dialog exists, so not after closed() has returned true.
    LoginModalModel* model = nullptr;
    LoginModalView* view = nullptr;

    // Waits for the dialog to be destroyed, not merely hidden. The result has to be checked, since
    // false means that 20 seconds went by.
    bool closed() const { return QTest::qWaitFor([this] { return dialog.isNull(); }, 20000); }
    // The dialog is tested first, so the model is not touched once the sheet is gone. The screen
    // alone is not enough: the step that led to it must have ended too, or the next click could
    // fall into a running step.
    bool reaches(Screen screen) const
    {
        return QTest::qWaitFor([&] { return dialog && model->screen() == screen && !model->isStepRunning(); }, 20000);
    }
    // Needs a sheet that stays open, because it reads the model without asking for the dialog. It
    // is also true before a step has begun, so it belongs after the click that starts one.
    bool stepEnded() const { return QTest::qWaitFor([this] { return !model->isStepRunning(); }, 20000); }
    // Looks the box up on each call, so it reflects the present moment. Alerts can appear after
    // the step has ended, which is why the tests wait for this to become non-null.
    QMessageBox* alert() const { return dialog ? dialog->findChild<QMessageBox*>() : nullptr; }
    // Text and informative text joined by a bar, so one comparison covers both, as in "Error|"
    // followed by the message. Empty when there is no alert.
    QString alertText() const { return alert() ? alert()->text() + QLatin1Char('|') + alert()->informativeText() : QString(); }
    // Does nothing without an alert. The model's flag may change only later, so callers wait for
    // it before they go on.
    void closeAlert() const
    {
        if (QMessageBox* box = alert()) QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }
    // The first button offers the method that is not in use. On a fresh sheet that is the phone,
    // but after a switch the same button leads back to e-mail.
    void choosePhone() const { QTest::mouseClick(view->optionsButtons()->buttons().first(), Qt::LeftButton); }
    void typeEmail(const QString& text) const { QTest::keyClicks(view->emailInput()->emailField(), text); }
    void typePhone(const QString& text) const { QTest::keyClicks(view->phoneInput()->phoneNumberField(), text); }
    void sendCode() const { QTest::mouseClick(view->sendButton(), Qt::LeftButton); }
    // No button is pressed afterwards: entering the complete code is what starts the check.
    void typeCode(const QString& code) const { QTest::keyClicks(view->codeView()->codeField(), code); }
};

// True when no sign-in is under way: no identifiers or sessions kept and none of the in-progress
// flags set. It says nothing about being signed in, so it has to hold after a completed sign-in as
// well as after an abandoned one.
bool hasNoAttempt(const AuthManager& manager)
{
    return !manager.activeLoginId && !manager.session && !manager.verificationId && !manager.pendingLoginMethod &&
           !manager.activeRegistrationSession && !manager.loginPreparationInProgress &&
           !manager.loginConfirmationInProgress && !manager.tokenExchangeInProgress;
}

}  // namespace

class LoginSheetTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    // Declared after the environment, so it starts once that is in place and is torn down before
    // it.
    IdentityServerFixture server_;
    std::shared_ptr<LogCapture> log_;
    std::unique_ptr<SettingsWindow> window_;
    // Given to each sheet in place of a real opener. The list it keeps is emptied in init(), so a
    // test can compare it whole.
    std::shared_ptr<RecordingLinkOpener> opener_ = std::make_shared<RecordingLinkOpener>();

    AuthManager& manager() { return AuthManager::shared(); }

    Sheet open(LoginModalModel::SignInSteps steps)
    {
        Sheet sheet;
        // The steps are moved into the sheet, so a test that wants to open two sheets has to build
        // or copy them for each.
        sheet.dialog = makeLoginSheet(window_.get(), LoginModalModel::Options(), std::move(steps), opener_);
        sheet.model = sheet.dialog->findChild<LoginModalModel*>();
        sheet.view = sheet.dialog->findChild<LoginModalView*>();
        // The latest code screen's countdown is kept on the dialog.
        sheet.model->setCountdownFactory([dialog = sheet.dialog] {
            // The timer belongs to whoever receives the returned pointer. The property holds a
            // bare pointer to it, valid only while that code screen's timer lives, and a newer
            // code screen overwrites it. The captured dialog pointer is a guarded one, so the
            // factory does not keep the dialog alive.
            auto timer = std::make_unique<FakeCountdownTimer>();
            if (dialog) dialog->setProperty("countdown", QVariant::fromValue(static_cast<QObject*>(timer.get())));
            return timer;
        });
        // The countdown factory is set before this, so no code screen can start with a real timer.
        window_->present(sheet.dialog);
        // QVERIFY returns without a value and cannot be used in a function that returns a Sheet,
        // so a sheet that fails to show leaves a warning and the test's own checks fail later.
        if (!QTest::qWaitForWindowExposed(sheet.dialog)) qWarning("the sheet did not show");
        return sheet;
    }
    Sheet open() { return open(LoginModalModel::SignInSteps::of(manager())); }

    // Null until a code screen has asked for a timer. The cast is valid because the factory in
    // open() is what sets the property. Fetch it again after a resend, since the pointer may have
    // been replaced.
    static FakeCountdownTimer* countdownOf(const Sheet& sheet)
    {
        return static_cast<FakeCountdownTimer*>(sheet.dialog->property("countdown").value<QObject*>());
    }

    static void snap(const Sheet& sheet, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZARN_SHEET_SCREENSHOTS");
        // Without the variable this returns before the wait below, so ordinary runs are not slowed
        // down.
        if (folder.isEmpty() || !sheet.dialog) return;
        QDir().mkpath(folder);
        // Laid out and painted before the picture is taken.
        QTest::qWait(100);
        sheet.dialog->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        // The alert is a window of its own and is missing from the dialog's picture, so it gets a
        // file of its own.
        if (QMessageBox* box = sheet.alert()) box->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("-alert.png"));
    }

    QJsonObject lastCodeRequest()
    {
        const QJsonArray requests = server_.apiRequests();
        // Searched from the end, so a resend or a second attempt gives the newest request. If
        // there is none, the empty object makes the lookups in the tests yield empty strings.
        for (qsizetype i = requests.size() - 1; i >= 0; --i)
            if (requests.at(i)[QLatin1String("path")].toString() == kCodePath)
                return requests.at(i)[QLatin1String("json")].toObject();
        return {};
    }

    // At the code screen after a code was sent to alice.
    bool atAliceCode(const Sheet& sheet)
    {
        sheet.typeEmail(kAlice);
        sheet.sendCode();
        // Checks that the view exists too, because the tests go on to use it directly.
        return sheet.reaches(Screen::code) && sheet.view->codeView();
    }

private slots:
    void initTestCase()
    {
        // The service has to answer before the manager is installed. The settings window is opened
        // once here, since each sheet is presented over it.
        QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure()));
        AuthManager::install();
        log_ = LogCapture::install();
        window_ = std::make_unique<SettingsWindow>();
        window_->open();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void init()
    {
        // The manager outlives each test, so its state goes first and the service is reset last.
        // Tests compare exact numbers of codes and requests, and those must not include what the
        // log-out asked for.
        ZARN_AWAIT(manager().logOut());
        manager().cancelPendingLogin();
        QVERIFY(resetSignInState(server_));
        opener_->handedOver.clear();
    }

    // A sheet a test left open goes, so that the next one is presented.
    void cleanup()
    {
        // reject() only asks the dialog to go; the wait lasts until it is destroyed, so that the
        // window can present the next sheet.
        if (QPointer<QDialog> sheet = window_->presentedSheet()) {
            sheet->reject();
            QVERIFY(QTest::qWaitFor([&] { return sheet.isNull(); }));
        }
    }

    // The window goes first, then the tokens the sign-ins stored, which would otherwise stay in
    // the keychain after the run.
    void cleanupTestCase()
    {
        window_.reset();
        identityClientKeychain().removeAll();
    }

    void emailSignInEndToEnd()
    {
        MacMenuAccount account;
        QVERIFY(!account.isSignedIn());
        Sheet sheet = open();
        QCOMPARE(sheet.view->header()->titleLabel()->text(), QStringLiteral("Login"));
        QCOMPARE(sheet.view->header()->subtitleLabel()->text(), QStringLiteral("New user will be registered automatically"));
        QCOMPARE(sheet.dialog->width(), LoginModalView::kWidth);
        snap(sheet, QStringLiteral("1-main"));

        sheet.typeEmail(kAlice);
        sheet.sendCode();
        // Checked with no event processing in between: the click itself starts the step and shows
        // progress.
        QVERIFY(sheet.model->isProceedingFirstStep());
        QVERIFY(sheet.view->sendButton()->showsProgress());
        snap(sheet, QStringLiteral("2-sending"));
        QVERIFY(sheet.reaches(Screen::code));
        QCOMPARE(sheet.model->codeModel()->destination(), kAlice);
        snap(sheet, QStringLiteral("3-code"));

        const QString code = server_.lastSentCode(kAlice);
        QCOMPARE(code.size(), 6);
        sheet.typeCode(code);
        QVERIFY(sheet.closed());

        QVERIFY(manager().isAuthenticated());
        QCOMPARE(manager().email(), kAlice);
        // Shows that the sign-in was stored and does not just live in the manager's memory.
        QVERIFY(identityClientKeychain().getString(ZarnKit::LogtoCredentialStore::kIdTokenKey));
        // The menu's account is updated on its own, possibly after the sheet has closed, so this
        // waits where the checks above do not.
        QVERIFY(QTest::qWaitFor([&] { return account.isSignedIn(); }));
        QCOMPARE(account.displayName(), QStringLiteral("Alice"));
        // Completing the sign-in has to clear the attempt, or it would stand in the way of the
        // next one.
        QVERIFY(hasNoAttempt(manager()));
    }

    void phoneRegistrationEndToEnd()
    {
        MacMenuAccount account;
        Sheet sheet = open();
        sheet.choosePhone();
        QVERIFY(sheet.view->phoneInput()->isVisibleTo(sheet.dialog));
        QCOMPARE(sheet.view->phoneInput()->countryCodeButton()->dialCodeText(), QStringLiteral("+86"));
        // Typed in groups: the field keeps the eleven national digits.
        sheet.typePhone(QStringLiteral("138 0013 8000"));
        // Thirteen characters were typed, two of them spaces, and eleven digits remain. The
        // dialling code sits on the button beside the field and is not part of this text.
        QCOMPARE(sheet.view->phoneInput()->phoneNumberField()->text(), QStringLiteral("13800138000"));
        snap(sheet, QStringLiteral("4-phone"));
        sheet.sendCode();
        QVERIFY(sheet.reaches(Screen::code));
        QCOMPARE(sheet.model->codeModel()->destination(), QStringLiteral("13800138000"));
        // The screen shows the national number, but the service gets the dialling code in front:
        // +86 and 13800138000 become +8613800138000.
        QCOMPARE(lastCodeRequest()[QLatin1String("identifier")].toObject()[QLatin1String("value")].toString(),
                 QStringLiteral("+8613800138000"));

        QString code = server_.lastSentCode(QStringLiteral("+8613800138000"));
        // The service's record may hold the number with or without the plus. An unknown key gives
        // an empty code, and then the other form is tried.
        if (code.isEmpty()) code = server_.lastSentCode(QStringLiteral("8613800138000"));
        sheet.typeCode(code);
        QVERIFY(sheet.closed());
        QVERIFY(manager().isAuthenticated());
        QCOMPARE(manager().phoneNumber(), QStringLiteral("+8613800138000"));
        const QJsonObject created = server_.user(*manager().userId());
        QCOMPARE(created[QLatin1String("primaryPhone")].toString(), QStringLiteral("8613800138000"));
        QVERIFY(QTest::qWaitFor([&] { return account.isSignedIn(); }));
        // The new account shows its number as its name, with the plus that the service's
        // primaryPhone leaves out.
        QCOMPARE(account.displayName(), QStringLiteral("+8613800138000"));
    }

    void wrongCodeKeepsTheCodeScreen()
    {
        Sheet sheet = open();
        QVERIFY(atAliceCode(sheet));
        const QString code = server_.lastSentCode(kAlice);
        // Must differ from the code that was sent: 000000 is used unless that happens to be the
        // right one, then 111111.
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        sheet.typeCode(wrong);
        QVERIFY(sheet.stepEnded());
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        QVERIFY(sheet.alertText().startsWith(QLatin1String("Error|")));
        QCOMPARE(sheet.model->screen(), Screen::code);
        QVERIFY(!manager().isAuthenticated());
        snap(sheet, QStringLiteral("5-wrong-code"));
        sheet.closeAlert();
        QVERIFY(QTest::qWaitFor([&] { return !sheet.model->showErrorAlert(); }));

        // The attempt stays: the right code signs in.
        QLineEdit* field = sheet.view->codeView()->codeField();
        // Emptied by hand, so the right code goes into a clear field whatever the refusal has left
        // in it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        sheet.typeCode(code);
        QVERIFY(sheet.closed());
        QVERIFY(manager().isAuthenticated());
    }

    void closingDuringAStepCancelsIt_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }
    void closingDuringAStepCancelsIt()
    {
        QFETCH(bool, escape);
        // The sign-in start waits at the service.
        QVERIFY(server_.setFault(QStringLiteral("authorization"), 0, 1500));
        Sheet sheet = open();
        sheet.typeEmail(kAlice);
        sheet.sendCode();
        // Makes sure that the sheet is closed during the step and not after it; otherwise the test
        // would pass without cancelling anything.
        QVERIFY(sheet.model->isProceedingFirstStep());
        if (escape) QTest::keyClick(sheet.dialog, Qt::Key_Escape);
        else QTest::mouseClick(sheet.view->header()->closeButton(), Qt::LeftButton);
        QVERIFY(sheet.closed());
        // The dialog can be gone before the cancelled step has unwound, so the manager is waited
        // for separately.
        QVERIFY(QTest::qWaitFor([&] { return !manager().loginPreparationInProgress; }, 20000));
        QVERIFY(hasNoAttempt(manager()));
        // The step was cancelled while it waited for the authorization answer, so it must not have
        // gone on to ask for a code.
        QVERIFY(server_.sentCodes().isEmpty());
        // Lets queued events run first, so that an alert on its way would be visible by now. The
        // sheet's own lookup is no use after it has closed, hence the search through the top-level
        // windows.
        QCoreApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<QMessageBox*>(top) || !top->isVisible());
        QVERIFY(!manager().isAuthenticated());
    }

    // A service that sends a byte a second: the step ends at the request's
    // deadline with the time-out error, and the next attempt starts at once.
    void aTricklingServiceEndsTheStepWithATimeOut()
    {
        // In force until the end of the test, so the second attempt has to finish within it as
        // well. At one byte a second the connection is not silent, and it is the deadline that
        // ends the request.
        const ZarnTest::ShortDeadlines deadlines(std::chrono::milliseconds(3000));
        QVERIFY(server_.setTrickle(QStringLiteral("authorization"), 1000));
        Sheet sheet = open();
        sheet.typeEmail(kAlice);
        sheet.sendCode();
        QVERIFY(sheet.model->isProceedingFirstStep());
        QVERIFY(sheet.stepEnded());
        // The alert keeps the text's spaces as no-break spaces.
        QVERIFY2(QTest::qWaitFor([&] {
                     return sheet.alertText().replace(QChar::Nbsp, QLatin1Char(' ')).contains(QLatin1String("The request timed out."));
                 }),
                 qPrintable(sheet.alertText()));
        QCOMPARE(sheet.model->screen(), Screen::main);
        QVERIFY(hasNoAttempt(manager()));
        snap(sheet, QStringLiteral("10-timed-out"));
        sheet.closeAlert();
        QVERIFY(QTest::qWaitFor([&] { return !sheet.model->showErrorAlert(); }));

        // The service answers again: the next attempt goes through.
        sheet.sendCode();
        // The first attempt must have released its hold on the manager; otherwise this one would
        // be turned away with the sentence excluded below.
        QVERIFY(sheet.reaches(Screen::code));
        QVERIFY(!sheet.alertText().contains(QLatin1String("Please wait for the current request to finish.")));
        // One code in total: the timed-out attempt did not get as far as sending one.
        QCOMPARE(server_.sentCodes().size(), 1);
    }

    void sendCodeTwiceMakesOneRequest()
    {
        Sheet sheet = open();
        sheet.typeEmail(kAlice);
        sheet.sendCode();
        sheet.sendCode();
        // Calls the model directly, past the button. Refusing a second start is therefore the
        // model's job and does not hang on the button being disabled.
        sheet.model->proceedFirstStep(LoginProvider::email);
        QVERIFY(sheet.reaches(Screen::code));
        QCOMPARE(server_.sentCodes().size(), 1);
        QCOMPARE(server_.requestCount(QStringLiteral("authorization")), 1);
    }

    void resendSendsASecondCode()
    {
        Sheet sheet = open();
        QVERIFY(atAliceCode(sheet));
        FakeCountdownTimer* countdown = countdownOf(sheet);
        QVERIFY(countdown);
        QVERIFY(!sheet.view->codeView()->resendButton()->isEnabled());
        // Sixty ticks at once run the countdown out without a minute's wait, and that is what
        // enables the button.
        countdown->fire(60);
        QVERIFY(sheet.view->codeView()->resendButton()->isEnabled());
        QTest::mouseClick(sheet.view->codeView()->resendButton(), Qt::LeftButton);
        // Waits for both: the second code is recorded at the service before the sheet has finished
        // its step.
        QVERIFY(QTest::qWaitFor([&] { return server_.sentCodes().size() == 2 && !sheet.model->isStepRunning(); }, 20000));
        QCOMPARE(sheet.model->screen(), Screen::code);
        // The countdown starts again from the full number, so a third code cannot be asked for
        // straight away.
        QCOMPARE(sheet.model->codeModel()->timer(), VerificationCodeModel::kCountdownSeconds);
        QVERIFY(!sheet.alert());
        // The new attempt takes the new code.
        sheet.typeCode(server_.lastSentCode(kAlice));
        QVERIFY(sheet.closed());
        QVERIFY(manager().isAuthenticated());
    }

    void failedResendReturnsToTheFirstScreen()
    {
        Sheet sheet = open();
        QVERIFY(atAliceCode(sheet));
        // The service's answer echoes the address.
        QVERIFY(server_.setApiFault(kCodePath, 500,
                                    R"({"code":"guard.failed","message":"Could not send to alice@example.test"})"));
        countdownOf(sheet)->fire(60);
        // The comparison below is with the whole list of errors, so lines from the steps before
        // must not be in it.
        log_->clear();
        QTest::mouseClick(sheet.view->codeView()->resendButton(), Qt::LeftButton);
        // The failed resend has ended the attempt, so the sheet goes back to the start and does
        // not stay on a code screen whose code can no longer be used. The address stays in the
        // field.
        QVERIFY(sheet.reaches(Screen::main));
        QCOMPARE(sheet.view->emailInput()->emailField()->text(), kAlice);
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        // Server text is shown as it is, as plain text.
        QCOMPARE(sheet.model->errorMessage(), QStringLiteral("Could not send to alice@example.test"));
        snap(sheet, QStringLiteral("6-resend-failed"));
        QVERIFY(hasNoAttempt(manager()));
        const QStringList errors = log_->messages(Platform::LogFlag::error, QStringLiteral("LoginModalModel"));
        // The log line has the kind, the status and the code but leaves out the service's message,
        // because that message can repeat what the user typed, as it does here.
        QCOMPARE(errors, QStringList{QStringLiteral(
                             "Failed to process first step: LogtoAPIError.serverError (status 500) code guard.failed")});
        sheet.closeAlert();

        // "Send code" starts over at once.
        sheet.sendCode();
        // Nothing of the failed attempt may block this one; it starts without a wait.
        QVERIFY(sheet.reaches(Screen::code));
    }

    void countryCodeButtonOnlyAlerts()
    {
        Sheet sheet = open();
        sheet.choosePhone();
        QTest::mouseClick(sheet.view->phoneInput()->countryCodeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        // The alert holds the text in converted form, with markup characters escaped and spaces
        // kept as no-break spaces, so the expected text is converted the same way.
        QCOMPARE(sheet.alertText(),
                 QStringLiteral("Country Code|") +
                     Qt::convertFromPlainText(QStringLiteral(
                         "Only China mobile phones are supported for now, we'll continue to add more regions.")));
        snap(sheet, QStringLiteral("7-country-code"));
        sheet.closeAlert();
        QVERIFY(QTest::qWaitFor([&] { return !sheet.model->showCountryAlert(); }));
        // The button opens no list and changes nothing: the dialling code is the same after the
        // alert.
        QCOMPARE(sheet.model->phoneInput().selectedCountry().dialCode, QStringLiteral("+86"));
    }

    void emptyFieldsGoToTheFirstStepAsTheyAre()
    {
        Sheet sheet = open();
        // An empty e-mail address is refused by the form check.
        log_->clear();
        sheet.sendCode();
        QVERIFY(sheet.stepEnded());
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        QCOMPARE(log_->messages(Platform::LogFlag::error, QStringLiteral("LoginModalModel")),
                 QStringList{QStringLiteral("Failed to process first step: AuthError.invalidEmail")});
        sheet.closeAlert();
        QVERIFY(QTest::qWaitFor([&] { return !sheet.model->showErrorAlert(); }));

        // An empty phone field sends the dialling code alone.
        sheet.choosePhone();
        // The two methods differ here. An empty address fails before a code is requested, while an
        // empty number is not checked on this side, goes out as the bare dialling code and is left
        // to the service to judge.
        QCOMPARE(sheet.model->composedPhoneNumber(), QStringLiteral("+86"));
        sheet.sendCode();
        QVERIFY(sheet.stepEnded());
        QCOMPARE(lastCodeRequest()[QLatin1String("identifier")].toObject()[QLatin1String("value")].toString(),
                 QStringLiteral("+86"));
    }

    void switchingMethodsAndTheLastLoginHint()
    {
        Sheet first = open();
        // There is one button, for the method not shown, so its provider flips with each switch:
        // phone, then e-mail, then phone again.
        QCOMPARE(first.view->optionsButtons()->buttons().size(), 1);
        QCOMPARE(first.view->optionsButtons()->buttons().first()->provider(), LoginProvider::phone);
        first.choosePhone();
        QCOMPARE(first.model->preferredProvider(), LoginProvider::phone);
        QCOMPARE(first.view->optionsButtons()->buttons().first()->provider(), LoginProvider::email);
        QTest::mouseClick(first.view->optionsButtons()->buttons().first(), Qt::LeftButton);
        QCOMPARE(first.model->preferredProvider(), LoginProvider::email);
        first.typeEmail(kAlice);
        first.sendCode();
        QVERIFY(first.reaches(Screen::code));
        first.typeCode(server_.lastSentCode(kAlice));
        QVERIFY(first.closed());

        // A new sheet starts fresh and names the last sign-in.
        Sheet second = open();
        // The address typed in the first sheet does not carry over; the hint is what remembers it,
        // and it gives the name and method of the last completed sign-in.
        QCOMPARE(second.view->emailInput()->emailField()->text(), QString());
        QVERIFY(second.view->lastLoginHint()->isVisibleTo(second.dialog));
        QCOMPARE(second.view->lastLoginHint()->textLabel()->text(),
                 QStringLiteral("Last signed in as Alice via Email."));
        snap(second, QStringLiteral("8-last-login"));
        second.dialog->reject();
        QVERIFY(second.closed());
    }

    void signInElsewhereClosesTheSheetAfterThePost()
    {
        Sheet sheet = open();
        // Nobody signs in here; the notification alone has to close the sheet, as when the sign-in
        // happened somewhere else in the app.
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        // Queued: not inside the call that posted.
        QVERIFY(sheet.dialog);
        QVERIFY(sheet.closed());
    }

    // The keychain did not take the sign-in's tokens: the user is told, then the sheet goes.
    void anUnkeptSignInIsToldBeforeTheSheetCloses()
    {
        auto steps = LoginModalModel::SignInSteps::of(manager());
        int asked = 0;
        // Answers yes the first time and no afterwards, and counts the questions, so the end of
        // the test can check that the sheet asked exactly once.
        steps.takeUnkeptSignIn = [&asked] { return ++asked == 1; };
        Sheet sheet = open(std::move(steps));
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        const QString told =
            QStringLiteral("Zarn can't save your sign-in, so you will need to sign in again after quitting.");
        QCOMPARE(sheet.model->errorMessage(), told);
        QCOMPARE(sheet.alert()->informativeText(), Qt::convertFromPlainText(told));
        // The sheet waits behind its alert: closing it now would take the message away unread.
        // Closing the alert is what lets it go.
        QVERIFY(sheet.dialog);
        sheet.closeAlert();
        QVERIFY(sheet.closed());
        QCOMPARE(asked, 1);
    }

    // A sign-out the keychain did not take: the next sheet says so once, and stays.
    void anUnremovedSignInIsToldWhenASheetOpens()
    {
        int asked = 0;
        // Both sheets share the counter, so the first is told yes and the second no.
        const auto openAsking = [&] {
            auto steps = LoginModalModel::SignInSteps::of(manager());
            steps.takeUnremovedSignIn = [&asked] { return ++asked == 1; };
            return open(std::move(steps));
        };
        Sheet sheet = openAsking();
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        const QString told =
            QStringLiteral("Zarn can't remove your sign-in from the keychain, so you may be signed in again after quitting.");
        QCOMPARE(sheet.model->errorMessage(), told);
        QCOMPARE(sheet.alert()->informativeText(), Qt::convertFromPlainText(told));
        snap(sheet, QStringLiteral("9-unremoved-sign-in"));
        sheet.closeAlert();
        QVERIFY(QTest::qWaitFor([&] { return !sheet.model->showErrorAlert(); }));
        QVERIFY(sheet.dialog);
        sheet.dialog->reject();
        QVERIFY(sheet.closed());

        Sheet next = openAsking();
        // Waits until the second sheet has asked. Without this, a missing alert could just mean
        // that the question had not come up yet.
        QVERIFY(QTest::qWaitFor([&] { return asked == 2; }));
        QVERIFY(!next.alert());
        next.dialog->reject();
        QVERIFY(next.closed());
    }

    void contactRequiredShowsTheCompletionScreen()
    {
        int cancels = 0;
        std::shared_ptr<ZarnKit::NewWeChatRegistrationSession> registration;
        auto steps = LoginModalModel::SignInSteps::of(manager());
        int cancelledLogins = 0;
        // Counts and then does the real work, so the manager's state is still cleaned up as in the
        // app.
        steps.cancelPendingLogin = [&cancelledLogins, this] {
            ++cancelledLogins;
            manager().cancelPendingLogin();
        };
        // The services here never answer so; the step's answer is made here.
        steps.proceedFirstStep = [&](ZarnKit::AuthFirstStep, Platform::CancellationToken)
            -> QCoro::Task<ZarnKit::AuthFirstStepResult> {
            // A new session for each call. Its last callback counts cancellations, and the other
            // arguments take no part in the checks below. The lambda holds references to locals of
            // this test, so the sheet must be closed before the test returns.
            registration = ZarnKit::NewWeChatRegistrationSession::create(
                QStringLiteral("wechat-proof"), manager().api(), [] { return true; },
                [](QString) -> QCoro::Task<> { co_return; }, [&cancels] { ++cancels; });
            co_return ZarnKit::AuthFirstStepResult::contactRequired(registration);
        };
        Sheet sheet = open(steps);
        sheet.typeEmail(kAlice);
        sheet.sendCode();
        QVERIFY(sheet.reaches(Screen::contactCompletion));
        QVERIFY(sheet.view->contactView());
        QCOMPARE(sheet.view->contactView()->titleLabel()->text(), QStringLiteral("Complete your account"));
        snap(sheet, QStringLiteral("9-contact-completion"));

        // Back: the main screen again, all pending work cancelled, no alert.
        QTest::mouseClick(sheet.view->contactView()->backButton(), Qt::LeftButton);
        QVERIFY(sheet.reaches(Screen::main));
        QCOMPARE(cancels, 1);
        // At least one, because the sheet may cancel pending work at more than one point on its
        // way back. The session's own count just above is exact.
        QVERIFY(cancelledLogins >= 1);
        QVERIFY(!sheet.model->registrationSession());
        QVERIFY(!sheet.model->showErrorAlert());

        // A registration that must start over comes back with its message.
        sheet.sendCode();
        QVERIFY(sheet.reaches(Screen::contactCompletion));
        QVERIFY(QTest::qWaitFor([&] { return sheet.view->contactView() != nullptr; }));
        // Ends the session behind the screen's back, so the screen still looks usable and finds
        // out only when it tries to send a code.
        registration->cancel();
        auto* contact = sheet.view->contactView()->findChild<RequiredContactModel*>();
        QVERIFY(contact);
        // Set on the model without typing. This address is also one of those searched for in the
        // logs at the end.
        contact->emailInput().setEmail(QStringLiteral("wechat@example.test"));
        contact->sendCode();
        QVERIFY(sheet.reaches(Screen::main));
        QVERIFY(QTest::qWaitFor([&] { return sheet.alert() != nullptr; }));
        QCOMPARE(sheet.model->errorMessage(), QStringLiteral("This registration session has ended. Please start again."));
        // Only the sheet's alert: the completion screen showed none itself.
        QCOMPARE(sheet.dialog->findChildren<QMessageBox*>().size(), 1);
        sheet.closeAlert();

        // Its privacy link goes to the site's privacy page.
        sheet.sendCode();
        QVERIFY(sheet.reaches(Screen::contactCompletion));
        QVERIFY(QTest::qWaitFor([&] { return sheet.view->contactView() != nullptr; }));
        QTest::mouseClick(sheet.view->contactView()->privacyLink(), Qt::LeftButton);
        QCOMPARE(opener_->handedOver, QList{RequiredContactView::privacyPolicyURL()});
        sheet.dialog->reject();
        QVERIFY(sheet.closed());
        // One for each of the three sessions: the back button, the direct cancel and the closing
        // of the sheet. Returning to the main screen after the direct cancel does not count a
        // second time.
        QCOMPARE(cancels, 3);
    }

    // Last: after every run above.
    void typedIdentifiersStayOutOfTheLogs()
    {
        // Lines still waiting to be written would be missing from the file and slip past the
        // search.
        Platform::LogRegistry::shared().flush();
        const QString file = environment_.zarnLog();
        QVERIFY(!file.isEmpty());
        // Proves that the file holds the sign-in failures of this run; in an empty or wrong file
        // the searches below would pass without meaning anything.
        QVERIFY(file.contains(QLatin1String("Failed to process first step: ")));
        // One typed value for each way in: e-mail, phone and contact completion. The number is
        // given without its dialling code, so it is also found inside the longer form.
        for (const QString& typed : {kAlice, QStringLiteral("13800138000"), QStringLiteral("wechat@example.test")}) {
            QVERIFY2(!file.contains(typed), qPrintable(typed));
            // The captured messages are searched level by level besides the file. Tests clear the
            // capture as they go, so the file is what covers the earlier ones.
            for (const Platform::LogFlag flag :
                 {Platform::LogFlag::verbose, Platform::LogFlag::debug, Platform::LogFlag::info, Platform::LogFlag::warning,
                  Platform::LogFlag::error})
                QVERIFY2(!log_->messages(flag).join(QLatin1Char('\n')).contains(typed), qPrintable(typed));
        }
    }
};

ZARN_TEST_MAIN(LoginSheetTest)
#include "tst_LoginSheet.moc"

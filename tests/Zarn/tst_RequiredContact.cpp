// The contact-completion screen: the session interface over the identity
// services' two sessions, the user-facing error texts, and the screen's model
// and view driven with a scripted session (no WeChat hand-off runs here).
#include "ScriptedContactSession.h"

#include "Zarn/Login/ContactErrorMessages.h"
#include "Zarn/Login/LoginEmailInputView.h"
#include "Zarn/Login/RequiredContactModel.h"
#include "Zarn/Login/RequiredContactSession.h"
#include "Zarn/Login/RequiredContactView.h"

#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/ExistingAccountContactSession.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationSession.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoExperienceAPI.h"

#include "Platform/Await.h"
#include "Platform/BuildSettings.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/RecordingLinkOpener.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace Zarn;
using ZarnKit::AccountIdentifier;
using ZarnKit::ExistingAccountContactError;
using ZarnKit::LogtoAPIError;
using ZarnKit::NewWeChatRegistrationError;
using Stage = RequiredContactModel::Stage;
using Kind = RequiredContactModel::Purpose::Kind;

// Drives the contact-completion model and view through a scripted session, and checks the wrappers
// and texts around them. A Screen joins model, session, clock and counters: a test types an
// address, starts an operation, waits with settle() until it has ended, then reads the stage, the
// alert and the recorded calls. A registration has its session from the start, while an existing
// account gets one from the WeChat step. Failures are queued on the session before the operation
// that is to meet them. std::exception_ptr is declared a metatype so that the recovery table can
// hold failures of different types.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

using ExistingCase = ExistingAccountContactError::Case;
using RegistrationCase = NewWeChatRegistrationError::Case;

// Wraps the error with its own type kept, so that one table column can carry errors of all three
// classes. The two functions below do the same for theirs.
std::exception_ptr existing(ExistingCase kind) { return std::make_exception_ptr(ExistingAccountContactError(kind)); }
std::exception_ptr registration(RegistrationCase kind)
{
    return std::make_exception_ptr(NewWeChatRegistrationError(kind));
}
std::exception_ptr api(LogtoAPIError::Kind kind) { return std::make_exception_ptr(LogtoAPIError(kind)); }

// What a test reads off one screen.
struct Screen {
    std::unique_ptr<RequiredContactModel> model;
    // Shared with the model, so a test can keep the session and read its counters after the model
    // is gone.
    std::shared_ptr<ScriptedContactSession> session = std::make_shared<ScriptedContactSession>();
    // One entry for each exit. An entry without a value is a plain exit; one with a value carries
    // the text the opener is to show.
    QList<std::optional<QString>> exits;
    int completions = 0;
    int dismissals = 0;
    // The model's clock. It stands still until a test moves it, so the resend wait can be checked
    // without waiting.
    Platform::Timestamp now = Platform::Timestamp::fromSecondsSince1970(1'800'000'000);

    // Builds the model for either purpose around the same scripted session. The callbacks and the
    // clock hold this object's address, so a Screen must not be moved.
    explicit Screen(Kind kind)
    {
        RequiredContactModel::Callbacks callbacks{
            .onExit = [this](std::optional<QString> message) { exits.append(message); },
            .onComplete = [this] { ++completions; },
            .dismiss = [this] { ++dismissals; },
        };
        auto purpose = RequiredContactModel::Purpose::registration();
        std::shared_ptr<RequiredContactSession> given = session;
        if (kind == Kind::existingAccount) {
            // For an existing account the session is the result of the WeChat step. This coroutine
            // hands over the scripted one at once, in place of a real hand-off.
            purpose = RequiredContactModel::Purpose::existingAccount(
                [this](Platform::CancellationToken) -> QCoro::Task<std::shared_ptr<RequiredContactSession>> {
                    co_return std::shared_ptr<RequiredContactSession>(session);
                });
            // The model must start without a session here, or existingAccountVerifiesWeChatFirst()
            // would have nothing to check.
            given = nullptr;
        }
        model = std::make_unique<RequiredContactModel>(purpose, given, callbacks, [this] { return now; });
    }

    // Waits until the running operation has ended.
    bool settle() { return QTest::qWaitFor([this] { return !model->isWorking(); }); }

    // On the code stage, a code sent to a valid address.
    bool atCodeStage()
    {
        // True for an existing account, which has to pass the WeChat step before it can enter an
        // address. A registration starts at the input.
        if (model->stage() == Stage::verifyWeChat) {
            model->continueWithWeChat();
            if (!settle()) return false;
        }
        model->emailInput().setEmail(QStringLiteral("wechat@example.test"));
        model->sendCode();
        // False if the operation does not end in time or ends on another stage, so callers put
        // this in a QVERIFY.
        return settle() && model->stage() == Stage::code;
    }
};

}  // namespace

class RequiredContactTest : public QObject {
    Q_OBJECT

private slots:
    // ---- the session interface over the identity services' sessions

    void adoptedSessionsAnswerWithTheirOwnMembers()
    {
        // A loopback address, so that a request could not leave the machine.
        ZarnKit::LogtoExperienceAPI experience(QUrl(QStringLiteral("http://127.0.0.1:9")), ZarnKit::HTTPSession::shared());
        // Counted by both sessions together, which is why the expected total further down is two.
        int cancels = 0;
        auto registration = ZarnKit::NewWeChatRegistrationSession::create(
            QStringLiteral("wechat-verification"), experience, [] { return true; },
            [](QString) -> QCoro::Task<> { co_return; }, [&cancels] { ++cancels; });
        auto existingAccount = ZarnKit::ExistingAccountContactSession::create(
            QStringLiteral("wechat-user"), experience, [] { return std::optional<QString>(QStringLiteral("wechat-user")); },
            [](AccountIdentifier) -> QCoro::Task<> { co_return; }, [&cancels] { ++cancels; });

        // Both kinds of session are driven through the common interface, so the loop body need not
        // know which one it holds.
        for (const auto& held : {requiredContactSession(registration), requiredContactSession(existingAccount)}) {
            QVERIFY(held);
            QCOMPARE(held->needsCompletionConfirmation(), false);
            held->cancel();
            // Cancelling again must do nothing: two sessions cancelled twice each give two calls
            // to the owners, not four.
            held->cancel();
        }
        // Each owner is told once.
        QCOMPARE(cancels, 2);
        // Cancelling through the interface closes the session underneath, not just the wrapper
        // around it.
        QVERIFY(registration->isClosed());
        QVERIFY(existingAccount->isClosed());

        // Closed sessions answer with their own `closed` case.
        const auto email = AccountIdentifier::email(QStringLiteral("a@example.test"));
        QVERIFY_THROWS_EXCEPTION(NewWeChatRegistrationError,
                                 Platform::waitFor(requiredContactSession(registration)->requestVerificationCode(email, {})));
        // Caught by hand because the case inside the error matters as well as its type. The
        // wrapper must pass the session's own error on unchanged.
        try {
            Platform::waitFor(requiredContactSession(existingAccount)->confirmVerificationCode(QStringLiteral("123456"), {}));
            QFAIL("a closed session confirmed");
        } catch (const ExistingAccountContactError& error) {
            QCOMPARE(error.kind(), ExistingCase::closed);
        }
        // No session gives no wrapper, so a caller can test the result itself for null.
        QVERIFY(!requiredContactSession(std::shared_ptr<ZarnKit::NewWeChatRegistrationSession>()));
    }

    void userFacingMessages_data()
    {
        // The text is produced while the table is built, since the two error classes have separate
        // overloads. The test function is left with a plain comparison.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QString& message, const char* expected) {
            QTest::newRow(name) << message << QString::fromUtf8(expected);
        };
        row("existing weChatUnavailable", userFacingMessage(ExistingAccountContactError(ExistingCase::weChatUnavailable)),
            "Install WeChat to verify your account.");
        row("existing accountChanged", userFacingMessage(ExistingAccountContactError(ExistingCase::accountChanged)),
            "Use the WeChat account linked to your current Zarn account.");
        row("existing verificationRequired",
            userFacingMessage(ExistingAccountContactError(ExistingCase::verificationRequired)),
            "Please verify your identity again.");
        // An existing account's `closed` shares the text of `verificationRequired`, whereas a
        // registration's `closed` has a text of its own below.
        row("existing closed reads as verificationRequired",
            userFacingMessage(ExistingAccountContactError(ExistingCase::closed)), "Please verify your identity again.");
        row("existing verificationCodeRequired",
            userFacingMessage(ExistingAccountContactError(ExistingCase::verificationCodeRequired)),
            "Request a verification code first.");
        row("existing operationInProgress",
            userFacingMessage(ExistingAccountContactError(ExistingCase::operationInProgress)),
            "Please wait for the current request to finish.");
        row("existing completionPending", userFacingMessage(ExistingAccountContactError(ExistingCase::completionPending)),
            "Try again to finish updating your account.");
        // The same case as in the first row, worded differently because the person has no account
        // yet.
        row("registration weChatUnavailable",
            userFacingMessage(NewWeChatRegistrationError(RegistrationCase::weChatUnavailable)), "Install WeChat to continue.");
        row("registration closed", userFacingMessage(NewWeChatRegistrationError(RegistrationCase::closed)),
            "This registration session has ended. Please start again.");
        row("registration operationInProgress",
            userFacingMessage(NewWeChatRegistrationError(RegistrationCase::operationInProgress)),
            "Please wait for the current request to finish.");
        row("registration verificationCodeRequired",
            userFacingMessage(NewWeChatRegistrationError(RegistrationCase::verificationCodeRequired)),
            "Request a verification code first.");
        row("registration verificationRequired",
            userFacingMessage(NewWeChatRegistrationError(RegistrationCase::verificationRequired)),
            "Verify your WeChat account again to continue.");
        row("registration completionPending",
            userFacingMessage(NewWeChatRegistrationError(RegistrationCase::completionPending)),
            "Finish creating your account before requesting another code.");
    }
    void userFacingMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(message, expected);
    }

    // ---- the screen's flow

    void registrationSendsAndConfirms()
    {
        Screen screen(Kind::registration);
        // A registration comes with its session, so it skips the WeChat stage.
        QCOMPARE(screen.model->stage(), Stage::input);
        QCOMPARE(screen.model->title(), QStringLiteral("Complete your account"));
        QCOMPARE(screen.model->backButtonLabel(), QStringLiteral("Back to login"));

        // Surrounding spaces are trimmed before the code is sent.
        screen.model->emailInput().setEmail(QStringLiteral("  wechat@example.test \n"));
        screen.model->sendCode();
        QVERIFY(screen.settle());
        // The session gets the trimmed address, without the spaces and the line break typed around
        // it.
        QCOMPARE(screen.session->requested, QList{AccountIdentifier::email(QStringLiteral("wechat@example.test"))});
        QCOMPARE(screen.model->stage(), Stage::code);
        QCOMPARE(screen.model->backButtonLabel(), QStringLiteral("Change Email"));
        // Of the part before the @, only the first and last letters are shown; the domain stays
        // whole.
        QCOMPARE(screen.model->sentMessage(), QStringLiteral("The code has been sent to w****t@example.test"));
        QVERIFY(screen.model->isCodeFocused());

        // Spaces between the digit pairs: the six digits alone are confirmed.
        screen.model->setInputCode(QStringLiteral("12 34 5"));
        // Five digits are too few; the spaces are not counted.
        QVERIFY(!screen.model->canConfirm());
        screen.model->setInputCode(QStringLiteral("12 34 56"));
        QVERIFY(screen.model->canConfirm());
        screen.model->confirmCode();
        QVERIFY(screen.settle());
        QCOMPARE(screen.session->confirmed, QList<QString>{QStringLiteral("123456")});
        QCOMPARE(screen.completions, 1);
        // The stage stays; the opener takes the screen away.
        QCOMPARE(screen.model->stage(), Stage::code);
        QVERIFY(!screen.model->showErrorAlert());
        QVERIFY(screen.exits.isEmpty());

        // More than six digits confirm the first six.
        screen.model->setInputCode(QStringLiteral("1234567"));
        // Possible a second time because a finished confirmation leaves the model on the code
        // stage.
        screen.model->confirmCode();
        QVERIFY(screen.settle());
        QCOMPARE(screen.session->confirmed.last(), QStringLiteral("123456"));
    }

    void candidateIdentifier_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("typed");
        // The address expected to go to the service. Empty means that the input gives no
        // candidate.
        QTest::addColumn<QString>("identifier");
        // The preset dialling code +86 is put in front and the spaces are dropped: "138 0013 8000"
        // becomes +8613800138000.
        QTest::newRow("mainland number in groups") << true << "138 0013 8000" << "+8613800138000";
        // A typed +86 is recognised and not put in front a second time.
        QTest::newRow("mainland number with +86") << true << "+86 13800138000" << "+8613800138000";
        // A number that names another country's code gives no candidate, instead of having +86 put
        // before it.
        QTest::newRow("another country code") << true << "+1 5550100001" << "";
        // The form check does not ask for a full length: these seven digits still give a
        // candidate.
        QTest::newRow("too short") << true << "1380013" << "+861380013";
        // The dialling code alone passes the form check; the service decides.
        QTest::newRow("empty number") << true << "" << "+86";
        QTest::newRow("e-mail with spaces") << false << " a.b@example.test " << "a.b@example.test";
        QTest::newRow("e-mail without a dot in the domain") << false << "a@example" << "";
        QTest::newRow("empty e-mail") << false << "" << "";
    }
    void candidateIdentifier()
    {
        QFETCH(bool, phone);
        QFETCH(QString, typed);
        QFETCH(QString, identifier);
        Screen screen(Kind::registration);
        if (phone) {
            // The method decides which of the two inputs the candidate is read from, so it is
            // chosen before the number is typed.
            screen.model->setMethod(RequiredContactModel::ContactMethod::phone);
            screen.model->phoneInput().setPhoneNumber(typed);
        } else {
            screen.model->emailInput().setEmail(typed);
        }
        const auto candidate = screen.model->candidateIdentifier();
        // A missing candidate is compared as an empty text, which matches the empty cells of the
        // table.
        QCOMPARE(candidate ? candidate->text() : QString(), identifier);
        if (candidate) QCOMPARE(candidate->kind(), phone ? AccountIdentifier::Kind::phone : AccountIdentifier::Kind::email);
        // Without a candidate "Send code" sends nothing.
        screen.model->sendCode();
        // Returns at once when nothing was started, so the same line serves rows with and without
        // a candidate.
        QVERIFY(screen.settle());
        QCOMPARE(screen.session->requested.size(), candidate ? 1 : 0);
    }

    void resendWaitsSixtySeconds()
    {
        Screen screen(Kind::registration);
        QVERIFY(screen.atCodeStage());
        QCOMPARE(screen.model->resendSecondsRemaining(), 60);
        // The wait has just begun, so this does nothing and the count of requests stays at one.
        screen.model->resendCode();
        QCOMPARE(screen.session->requested.size(), 1);
        screen.now = screen.now.addingSeconds(0.5);
        // 59.5 seconds are left and shown as 60: parts of a second are rounded up, so the count
        // does not reach 0 before the wait is over.
        QCOMPARE(screen.model->resendSecondsRemaining(), 60);
        screen.now = screen.now.addingSeconds(58.6);
        // 0.5 + 58.6 = 59.1 seconds have passed; the remaining 0.9 are shown as 1.
        QCOMPARE(screen.model->resendSecondsRemaining(), 1);

        // Back to the input keeps the wait; "Send code" there sends at once.
        screen.model->back();
        QCOMPARE(screen.model->stage(), Stage::input);
        QVERIFY(screen.model->isInputFocused());
        QCOMPARE(screen.model->resendSecondsRemaining(), 1);
        // The address the last code went to is kept on the way back, along with its wait.
        QVERIFY(screen.model->pendingIdentifier().has_value());
        screen.model->sendCode();
        QVERIFY(screen.settle());
        QCOMPARE(screen.session->requested.size(), 2);
        // The new code starts a full wait of its own, replacing the one second that was left.
        QCOMPARE(screen.model->resendSecondsRemaining(), 60);

        screen.now = screen.now.addingSeconds(60);
        QCOMPARE(screen.model->resendSecondsRemaining(), 0);
        // A half-typed code belongs to the message sent before, so the resend below has to empty
        // the field.
        screen.model->setInputCode(QStringLiteral("12"));
        screen.model->resendCode();
        QVERIFY(screen.settle());
        QCOMPARE(screen.session->requested.size(), 3);
        // Resending uses the address of the last code sent.
        QCOMPARE(screen.session->requested.last(), AccountIdentifier::email(QStringLiteral("wechat@example.test")));
        QCOMPARE(screen.model->inputCode(), QString());
    }

    void oneOperationAtATime()
    {
        Screen screen(Kind::registration);
        screen.model->emailInput().setEmail(QStringLiteral("wechat@example.test"));
        // Keeps the next request open until release(), so that the calls below meet an operation
        // that is still running.
        screen.session->holdNext();
        screen.model->sendCode();
        screen.model->sendCode();
        screen.model->confirmCode();
        // Waits until the request has reached the session; before that, the counts below would
        // prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return screen.session->held == 1; }));
        // The second send was dropped, not queued: after the first one ends there is still a
        // single request.
        QCOMPARE(screen.session->requested.size(), 1);
        QVERIFY(screen.session->confirmed.isEmpty());
        screen.session->release();
        QVERIFY(screen.settle());
        QCOMPARE(screen.model->stage(), Stage::code);
    }

    void closingDuringARequestDropsItsResult()
    {
        Screen screen(Kind::registration);
        screen.model->emailInput().setEmail(QStringLiteral("wechat@example.test"));
        screen.session->holdNext();
        screen.model->sendCode();
        QVERIFY(QTest::qWaitFor([&] { return screen.session->held == 1; }));

        screen.model->close();
        QCOMPARE(screen.dismissals, 1);
        // The presentation went away: the screen cancels what runs.
        screen.model->cancelOperation();
        // The request is told through its token that its result is no longer wanted, and the
        // session itself is cancelled too.
        QVERIFY(screen.session->tokens.last().isCancelled());
        QCOMPARE(screen.session->cancels, 1);
        // The model is idle at once, although the scripted request is still held open.
        QVERIFY(!screen.model->isWorking());

        screen.session->release();
        // Lets the released request run to its end. Without these two lines the checks below would
        // pass before a late answer had a chance to change anything.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(screen.model->stage(), Stage::input);
        // The code counts as not sent: no address is kept, even though the request came back
        // afterwards.
        QVERIFY(!screen.model->pendingIdentifier());
        QVERIFY(!screen.model->showErrorAlert());
        QVERIFY(screen.exits.isEmpty());
    }

    void theScreenGoingAwayClosesTheSession()
    {
        auto screen = std::make_unique<Screen>(Kind::registration);
        // A second owner, so that the counter can still be read after the model has been
        // destroyed.
        const auto session = screen->session;
        screen->model.reset();
        QCOMPARE(session->cancels, 1);
    }

    void backOutsideTheCodeStageExits()
    {
        Screen screen(Kind::registration);
        screen.model->back();
        // A plain exit, without a text for the opener to show.
        QCOMPARE(screen.exits, QList<std::optional<QString>>{std::nullopt});
        // Leaving by the back button closes the session as well; nothing else would use it
        // afterwards.
        QCOMPARE(screen.session->cancels, 1);
    }

    void completionPendingOffersOnlyTheRetry()
    {
        Screen screen(Kind::registration);
        QVERIFY(screen.atCodeStage());
        screen.session->needsCompletion = true;
        // While the session reports that completion is outstanding, there is no way back to
        // another address. The direct call below is ignored as well as the button.
        QVERIFY(!screen.model->isBackEnabled());
        screen.model->returnToInput();
        QCOMPARE(screen.model->stage(), Stage::code);

        screen.session->failNext(registration(RegistrationCase::completionPending));
        screen.model->setInputCode(QStringLiteral("123456"));
        screen.model->confirmCode();
        QVERIFY(screen.settle());
        // completionPending is no failure to the person using the screen: it leads to the retry
        // stage without an alert.
        QCOMPARE(screen.model->stage(), Stage::completion);
        QVERIFY(!screen.model->showErrorAlert());
        QCOMPARE(screen.model->retryMessage(), QStringLiteral("Try again to finish creating your account."));

        // "Try Again" confirms again and completes.
        screen.model->confirmCode();
        // failNext() covers one call, so this second confirmation succeeds. The session still
        // reports completion as outstanding, which must not block the retry.
        QVERIFY(screen.settle());
        QCOMPARE(screen.completions, 1);
    }

    void countryCodeButtonOnlyAlerts()
    {
        Screen screen(Kind::registration);
        screen.model->setMethod(RequiredContactModel::ContactMethod::phone);
        screen.model->phoneInput().selectCountry();
        QVERIFY(screen.model->showCountryAlert());
        // The alert is all that happens; the selected country stays the same.
        QCOMPARE(screen.model->phoneInput().selectedCountry().dialCode, QStringLiteral("+86"));
    }

    void existingAccountVerifiesWeChatFirst()
    {
        Screen screen(Kind::existingAccount);
        QCOMPARE(screen.model->stage(), Stage::verifyWeChat);
        QCOMPARE(screen.model->title(), QStringLiteral("Add an email or phone"));
        QCOMPARE(screen.model->backButtonLabel(), QStringLiteral("Not Now"));
        // Without a session no code can be sent, so the WeChat step cannot be skipped.
        QVERIFY(!screen.model->session());
        screen.model->continueWithWeChat();
        QVERIFY(screen.settle());
        QCOMPARE(screen.model->stage(), Stage::input);
        // The model takes over the very session the step returned and does not make one of its
        // own.
        QCOMPARE(screen.model->session(), std::shared_ptr<RequiredContactSession>(screen.session));
        QVERIFY(screen.model->isInputFocused());
        // An account that already exists is "updated"; for a registration the same sentence says
        // "creating".
        QCOMPARE(screen.model->retryMessage(), QStringLiteral("Try again to finish updating your account."));
    }

    // Every row of the recovery table, met by a failed confirmation.
    void recovery_data()
    {
        // Kept as a number and turned back into a Kind in recovery().
        QTest::addColumn<int>("purpose");
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("needsCompletion");
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("alert");  // empty: no alert
        QTest::addColumn<QString>("exit");   // "-": no exit
        const int reg = int(Kind::registration);
        const int acc = int(Kind::existingAccount);
        const QString none;
        // A mark of its own for "no exit", so that a text in this column can be compared directly
        // with the one the opener receives.
        const QString noExit = QStringLiteral("-");
        const QString again = QStringLiteral("Please verify your identity again.");

        // A registration cannot verify again on this screen. It leaves with the text, so the stage
        // stays as it was and no alert is shown here.
        QTest::newRow("registration closed: restart") << reg << registration(RegistrationCase::closed) << false
                                                      << Stage::code << none
                                                      << "This registration session has ended. Please start again.";
        QTest::newRow("registration verificationRequired: restart")
            << reg << registration(RegistrationCase::verificationRequired) << false << Stage::code << none
            << "Verify your WeChat account again to continue.";
        // The session is still usable and just lacks a code, so the person returns to the input
        // with an alert instead of starting over.
        QTest::newRow("registration verificationCodeRequired: back to input")
            << reg << registration(RegistrationCase::verificationCodeRequired) << false << Stage::input
            << "Request a verification code first." << noExit;
        QTest::newRow("registration completionPending: completion")
            << reg << registration(RegistrationCase::completionPending) << false << Stage::completion << none << noExit;
        // Nothing is lost by this error: the alert appears and the stage stays, so the same code
        // can be confirmed again.
        QTest::newRow("registration weChatUnavailable: alert") << reg << registration(RegistrationCase::weChatUnavailable)
                                                               << false << Stage::code << "Install WeChat to continue."
                                                               << noExit;
        QTest::newRow("registration operationInProgress: alert")
            << reg << registration(RegistrationCase::operationInProgress) << false << Stage::code
            << "Please wait for the current request to finish." << noExit;
        // An existing account restarts inside the screen, back at the WeChat step. The text
        // becomes an alert here, since nobody else would show it.
        QTest::newRow("existing accountChanged: restart")
            << acc << existing(ExistingCase::accountChanged) << false << Stage::verifyWeChat
            << "Use the WeChat account linked to your current Zarn account." << noExit;
        QTest::newRow("existing verificationRequired: restart")
            << acc << existing(ExistingCase::verificationRequired) << false << Stage::verifyWeChat << again << noExit;
        QTest::newRow("existing closed: restart")
            << acc << existing(ExistingCase::closed) << false << Stage::verifyWeChat << again << noExit;
        // The purpose of the screen decides how it restarts, not the class of the error: an
        // existing-account error in a registration still leaves by exit.
        QTest::newRow("existing closed in a registration: restart by exit")
            << reg << existing(ExistingCase::closed) << false << Stage::code << none << again;
        QTest::newRow("existing verificationCodeRequired: back to input")
            << acc << existing(ExistingCase::verificationCodeRequired) << false << Stage::input
            << "Request a verification code first." << noExit;
        QTest::newRow("existing completionPending: completion")
            << acc << existing(ExistingCase::completionPending) << false << Stage::completion << none << noExit;
        QTest::newRow("existing weChatUnavailable: alert") << acc << existing(ExistingCase::weChatUnavailable) << false
                                                           << Stage::code << "Install WeChat to verify your account."
                                                           << noExit;
        QTest::newRow("existing operationInProgress: alert")
            << acc << existing(ExistingCase::operationInProgress) << false << Stage::code
            << "Please wait for the current request to finish." << noExit;
        // The same error further down keeps the code stage. With completion outstanding the code
        // is already spent, so the retry stage takes its place, and the alert shows the error's
        // own description.
        QTest::newRow("any other error while completion is pending: completion with alert")
            << reg << api(LogtoAPIError::Kind::verificationFailed) << true << Stage::completion
            << LogtoAPIError(LogtoAPIError::Kind::verificationFailed).errorDescription() << noExit;
        // Four service errors that mean the verified identity is gone. Each gives two rows, one
        // for each purpose, and all eight show the same text, as an alert or on exit.
        for (const auto kind : {LogtoAPIError::Kind::userNotIdentified, LogtoAPIError::Kind::unauthorized,
                                LogtoAPIError::Kind::interactionDisabled,
                                LogtoAPIError::Kind::verificationSessionNotFound}) {
            const QString name = LogtoAPIError::caseName(kind);
            QTest::newRow(qPrintable(name + ", existing account: restart"))
                << acc << api(kind) << false << Stage::verifyWeChat << again << noExit;
            QTest::newRow(qPrintable(name + ", registration: restart by exit"))
                << reg << api(kind) << false << Stage::code << none << again;
        }
        // The person can correct the code, so the stage stays and the field gets the focus, which
        // recovery() checks by this text.
        QTest::newRow("verificationFailed: stay on the code")
            << reg << api(LogtoAPIError::Kind::verificationFailed) << false << Stage::code
            << "The code is incorrect or has expired." << noExit;
        // Another address is needed, hence the input. The advice differs by purpose: a newcomer
        // can sign in with that account, while the next row points to support.
        QTest::newRow("identifierInUse, registration: back to input")
            << reg << api(LogtoAPIError::Kind::identifierInUse) << false << Stage::input
            << "This email or phone is already linked to an account. Sign in with it instead." << noExit;
        QTest::newRow("identifierInUse, existing account: back to input")
            << acc << api(LogtoAPIError::Kind::identifierInUse) << false << Stage::input
            << "This contact is already linked to another account. Please contact support to merge accounts." << noExit;
        // The markup is there to show that the model passes the service's text on unchanged,
        // neither escaped nor stripped.
        QTest::newRow("anything else: the service's text, as it is")
            << reg
            << std::make_exception_ptr(LogtoAPIError::serverError(
                   500, ZarnKit::LogtoErrorResponse{QStringLiteral("internal"), QStringLiteral("<b>Busy</b> & down")}))
            << false << Stage::code << "<b>Busy</b> & down" << noExit;
    }
    void recovery()
    {
        QFETCH(int, purpose);
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, needsCompletion);
        QFETCH(Stage, stage);
        QFETCH(QString, alert);
        QFETCH(QString, exit);

        // Braces are needed: with round ones this line would declare a function that takes a Kind
        // named `purpose`.
        Screen screen{Kind(purpose)};
        QVERIFY(screen.atCodeStage());
        screen.session->needsCompletion = needsCompletion;
        // Queued after atCodeStage(), because the request for the code would otherwise meet the
        // failure meant for the confirmation.
        screen.session->failNext(failure);
        screen.model->setInputCode(QStringLiteral("123456"));
        screen.model->confirmCode();
        QVERIFY(screen.settle());

        QCOMPARE(screen.model->stage(), stage);
        // An alert is shown exactly when the row has a text for it, so an unexpected alert fails
        // as well as a missing one.
        QCOMPARE(screen.model->showErrorAlert(), !alert.isEmpty());
        if (!alert.isEmpty()) QCOMPARE(screen.model->errorMessage().value_or(QString()), alert);
        if (exit == QLatin1String("-")) {
            QVERIFY(screen.exits.isEmpty());
        } else {
            // A registration starts over at the opener, which shows the text.
            QCOMPARE(screen.exits, QList<std::optional<QString>>{exit});
            // The exit may cancel the session more than once, so this asks for at least one call.
            QVERIFY(screen.session->cancels >= 1);
        }
        // A return to the input forgets both the address and the typed code, unlike the back
        // button, which keeps the address and its wait.
        if (stage == Stage::input) {
            QVERIFY(!screen.model->pendingIdentifier());
            QCOMPARE(screen.model->inputCode(), QString());
        }
        // The old session is dropped on a restart, so the next one has to come from a new WeChat
        // step.
        if (stage == Stage::verifyWeChat) QVERIFY(!screen.model->session());
        if (alert == QLatin1String("The code is incorrect or has expired.")) QVERIFY(screen.model->isCodeFocused());
        // None of the rows may count as a finished account, including those that end on the
        // completion stage.
        QCOMPARE(screen.completions, 0);
    }

    void missingSessionRestartsTheRegistration()
    {
        RequiredContactModel::Callbacks callbacks;
        QList<std::optional<QString>> exits;
        callbacks.onExit = [&exits](std::optional<QString> message) { exits.append(message); };
        // A registration given no session. Built without a Screen, since that would always supply
        // one, and with only the exit callback set.
        RequiredContactModel model(RequiredContactModel::Purpose::registration(), nullptr, callbacks);
        model.emailInput().setEmail(QStringLiteral("wechat@example.test"));
        model.sendCode();
        QVERIFY(QTest::qWaitFor([&] { return !model.isWorking(); }));
        // The missing session shows up when the first code is sent. It is treated like a lost
        // verification: exit with the text and no alert.
        QCOMPARE(exits, QList<std::optional<QString>>{QStringLiteral("Please verify your identity again.")});
        QVERIFY(!model.showErrorAlert());
    }

    // ---- the view

    void viewFollowsTheStagesAndOpensThePrivacyPage()
    {
        Screen screen(Kind::registration);
        auto opener = std::make_shared<ZarnTest::RecordingLinkOpener>();
        // Holds a reference to the model, so it is declared after `screen` and destroyed before
        // it.
        RequiredContactView view(*screen.model, opener);
        view.resize(420, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The index of the page shown equals the number of the stage, so the order of the pages
        // has to follow that of the Stage values.
        QCOMPARE(view.stages()->currentIndex(), int(Stage::input));
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Complete your account"));
        QVERIFY(!view.sendButton()->isEnabled());

        // Typed into the real field, which shows that its text reaches the model and that the
        // button follows.
        QTest::keyClicks(view.emailInput()->emailField(), QStringLiteral("wechat@example.test"));
        QVERIFY(view.sendButton()->isEnabled());
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        QVERIFY(screen.settle());
        QCOMPARE(view.stages()->currentIndex(), int(Stage::code));
        // The clock stands still, so the label shows the full sixty seconds however slowly the
        // test runs.
        QCOMPARE(view.resendButton()->text(), QStringLiteral("Resend code (60s)"));
        QVERIFY(!view.resendButton()->isEnabled());
        QCOMPARE(view.backButton()->accessibleName(), QStringLiteral("Change Email"));
        QVERIFY(!view.confirmButton()->isEnabled());
        // The field has to accept the spaces between the pairs; the button is enabled by the six
        // digits.
        QTest::keyClicks(view.codeField(), QStringLiteral("12 34 56"));
        QVERIFY(view.confirmButton()->isEnabled());

        QTest::mouseClick(view.privacyLink(), Qt::LeftButton);
        QCOMPARE(opener->handedOver, QList{Platform::BuildSettings::websitePage(QStringLiteral("/docs/privacy/"))});
        // The line above builds its expected address with the same function as the program might,
        // so the ending is checked against plain text too.
        QVERIFY(opener->handedOver.first().toString().endsWith(QLatin1String("/docs/privacy/")));
    }
};

ZARN_TEST_MAIN(RequiredContactTest)
#include "tst_RequiredContact.moc"

// The contact editor: its stages against the local identity service (the
// client's tokens in the session's Secret Service), its step-up timing and
// failure handling over a manager with a test clock, and the first-contact
// branches over a scripted contact session. With ZARN_ACCOUNT_SCREENSHOTS set
// to a folder, the stages are saved there as pictures.
#include "Zarn/Account/ContactCandidate.h"
#include "Zarn/Account/EditIdentifierModel.h"
#include "Zarn/Account/EditIdentifierView.h"
#include "Zarn/Account/FormActionButton.h"
#include "Zarn/Login/CircularProgressIndicator.h"

#include "ZarnKit/API/CookieStorage.h"
#include "ZarnKit/Auth/AccountContactRemovalError.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"

#include "ZarnUI/Style/SystemColor.h"

#include "AccountTesting.h"
#include "FakeCountdownTimer.h"
#include "ScriptedContactSession.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace Zarn;
using namespace ZarnTest;
using ZarnKit::AccountIdentifier;
using ZarnKit::AuthManager;
using ZarnKit::ExistingAccountContactError;
using ZarnKit::LogtoAPIError;
using Stage = EditIdentifierModel::Stage;

// These types are columns of the data tables below. addColumn and QFETCH find a column's type
// through Qt's meta type system, so it has to be declared there.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(Zarn::EditIdentifierType)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Zarn::IdentifierRemoval)

namespace {

constexpr auto kAliceEmail = "alice@example.test";
// The service stores numbers without the plus sign, as the checks on primaryPhone below show. This
// form, with the plus, is the one the client uses and the one under which a sent code is looked
// up.
constexpr auto kAlicePhone = "+15550100001";

// The shared manager outlives a single case, and so do its sign-in and its cached step-up record.
// init() clears them before each case; a case that needs a controlled clock uses clockedManager()
// instead.
AuthManager& auth() { return AuthManager::shared(); }

// Leaves onSuccess empty on purpose of the callers: Editor puts its own counting callback there,
// and a case that builds a bare model needs none.
ContactEditorRequest request(EditIdentifierType type, std::optional<QString> current,
                             QList<AccountIdentifier> options, IdentifierRemoval removal, bool weChat = false)
{
    return {.type = type,
            .currentValue = std::move(current),
            .verificationOptions = std::move(options),
            .canCompleteWeChatContact = weChat,
            .removal = removal,
            .onSuccess = {}};
}

// The address comes before the phone because the first option is preselected, and passStepUp() by
// default reads the code sent to alice's address.
ContactEditorRequest aliceEmailRequest()
{
    return request(EditIdentifierType::email, QString(kAliceEmail),
                   {AccountIdentifier::email(kAliceEmail), AccountIdentifier::phone(kAlicePhone)},
                   IdentifierRemoval::allowed);
}

// An editor as the account pane pushes it, with a test clock and countdown,
// counting its successes and dismissals.
struct Editor {
    // The callbacks and the clock capture this, so an Editor must stay where it was built for as
    // long as its view lives. Moving one would leave the view counting into, and reading the time
    // from, the old object.
    Editor(AuthManager& manager, ContactEditorRequest editorRequest)
    {
        editorRequest.onSuccess = [this] { ++successes; };
        ScreenContext context;
        context.dismiss = [this] { ++dismissals; };
        auto timer = std::make_unique<FakeCountdownTimer>();
        // The plain pointer is taken before the timer is moved into the view. From then on it is
        // valid only as long as that timer, so it must not be used after view.reset().
        ticks = timer.get();
        view = std::make_unique<EditIdentifierView>(context, manager, std::move(editorRequest),
                                                    [this] { return now; }, std::move(timer));
        view->setPalette(ZarnUI::darkPalette());
        view->setAutoFillBackground(true);
        view->resize(560, 520);
    }

    EditIdentifierModel& model() const { return view->model(); }
    Stage stage() const { return model().stage(); }
    // Moves the clock first and fires the timer afterwards, so that the tick already sees the new
    // time. The other way round the countdown label would lag one step behind. No real time
    // passes, and the manager's own clock is not touched.
    void passSeconds(double seconds)
    {
        now = now.addingSeconds(seconds);
        ticks->fire();
    }

    // The view's clock reads this value, and it stands still between calls of passSeconds(). A
    // slow answer from the service therefore cannot eat into a countdown that a case checks to the
    // second.
    Platform::Timestamp now = Platform::Timestamp::now();
    FakeCountdownTimer* ticks = nullptr;
    int successes = 0;
    int dismissals = 0;
    // Declared last so that it is destroyed first: its callbacks write to the counters and read
    // the clock above, which must still exist while the view goes away.
    std::unique_ptr<EditIdentifierView> view;
};

// Clears the field and sends real key events, so validation and button states follow as they do
// for a user. Without the clearing, a second call on the same field would append to the first
// text.
void type(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// The bodies of the requests `method` `path`, oldest first.
QList<QJsonObject> bodiesTo(IdentityServerFixture& server, const QString& method, const QString& path)
{
    QList<QJsonObject> found;
    // A request without a JSON object as its body still adds an entry, an empty object, so the
    // size of the result is the number of requests sent.
    for (const QJsonValue& request : requestsTo(server, method, path)) found.append(request["json"].toObject());
    return found;
}

// The step-up and the new contact both use these two paths. Counts taken on them therefore include
// the codes of the step-up as well.
const QString kCodePath = QStringLiteral("/api/verifications/verification-code");
const QString kVerifyPath = QStringLiteral("/api/verifications/verification-code/verify");

}  // namespace

// The cases run in three groups: against the local identity service through the shared manager,
// over a manager with a fixed clock, and over a scripted contact session. The private helpers walk
// an editor from one stage to the next, so that a case can begin at the stage it is about. They
// use the same buttons and fields as a user, which means that a broken early stage fails the later
// cases too.
class ContactEditorTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    // One service for the whole run. Its accounts and recorded requests carry over from case to
    // case unless reset() is called, which init() and signIn() do.
    IdentityServerFixture server_;
    // A fixed instant that no case changes. Expiry times are given relative to it, so "20 s left"
    // stays exactly 20 s however long the case takes to run.
    Platform::Timestamp clockNow_ = Platform::Timestamp::fromSecondsSince1970(1'900'000'000);

    // A manager nobody is signed in to, judging step-up records at clockNow_.
    std::unique_ptr<AuthManager> clockedManager()
    {
        AuthManager::Options options;
        // The clock reads the member at each call and captures the test object, so a manager made
        // here must not outlive it.
        options.clock = [this] { return clockNow_; };
        return std::make_unique<AuthManager>(options);
    }

    // Fetches tokens from the service directly and stores them where the shared client looks for
    // them, without going through a login screen. Failures end the whole run with qFatal, because
    // a QVERIFY in a helper would only leave the helper and let the case go on signed out.
    void signIn(const QString& account)
    {
        const auto tokens = server_.signIn(account);
        if (!tokens) qFatal("sign-in failed: %s", qPrintable(server_.failure()));
        storeTokens(auth().client(), *tokens);
        // Resets after the sign-in, so that the request lists a case inspects start with the
        // editor's own requests. lastContactIsNeverRemoved() depends on this when it expects no
        // request at all.
        if (!server_.reset()) qFatal("reset failed: %s", qPrintable(server_.failure()));
    }

    // Through the step-up with the first option (alice's address) to the input stage.
    void passStepUp(Editor& editor, const QString& codeAround = QString(), const QString& sentTo = kAliceEmail)
    {
        editor.view->sendIdentityButton()->click();
        QTRY_COMPARE(editor.stage(), Stage::identityCode);
        const QString code = server_.lastSentCode(sentTo);
        // On failure this returns from the helper only; the calling case continues. A caller that
        // needs the input stage can ask QTest::currentTestFailed(), as newCodeFor() does.
        QVERIFY(!code.isEmpty());
        // When codeAround is given it is a QString::arg pattern: " %1 " would type the code with a
        // space on each side. When it is empty, the code is typed as it was sent.
        type(editor.view->identityCodeField(), codeAround.isEmpty() ? code : codeAround.arg(code));
        editor.view->continueButton()->click();
        QTRY_COMPARE(editor.stage(), Stage::input);
    }

    // From the input stage to the newCode stage for `typed`; the code sent.
    QString requestNewCode(Editor& editor, const QString& typed, const QString& sentTo)
    {
        // The typed text and the address of the code are separate arguments because the editor
        // normalises its input: "138 0013 8000" is typed, but the code is found under
        // "+8613800138000".
        type(editor.view->inputField(), typed);
        // An empty result means failure, here that the input was not accepted. Callers have to
        // check for it, since the test is not marked as failed at this point.
        if (!editor.view->sendCodeButton()->isEnabled()) return {};
        editor.view->sendCodeButton()->click();
        // qWaitFor takes the place of QTRY_COMPARE, whose bare return on failure does not compile
        // in a function that returns a QString.
        if (!QTest::qWaitFor([&] { return editor.stage() == Stage::newCode; })) return {};
        return server_.lastSentCode(sentTo);
    }

    // The editor shown, past the step-up, a code sent to `address`: that code.
    QString newCodeFor(Editor& editor, const QString& address)
    {
        editor.view->show();
        passStepUp(editor);
        // passStepUp() returns nothing, so its failure shows only in the state of the running
        // test. Without this check the helper would go on typing into a stage that was never
        // reached.
        if (QTest::currentTestFailed()) return {};
        return requestNewCode(editor, address, address);
    }

private slots:
    // If this fails, Qt Test runs none of the cases, so a service that did not start gives one
    // clear message instead of a failure for each case.
    void initTestCase() { QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure())); }

    void init()
    {
        // Logging out comes first, while the tokens it may need are still stored. The events
        // processed next deliver what the log-out has queued, before the remaining state is
        // cleared.
        if (auth().isAuthenticated()) Platform::waitFor(auth().logOut());
        QCoreApplication::processEvents();
        // A record left by an earlier case would let the next editor skip the step-up and open at
        // the input stage, where passStepUp() cannot start.
        auth().invalidateStepUpRecord();
        identityClientKeychain().removeAll();
        ZarnKit::CookieStorage::shared().deleteAllCookies();
        // Comes last, so that requests caused by the log-out above are gone from the lists before
        // the case begins.
        QVERIFY(server_.reset());
    }

    // The tokens are kept in the session's Secret Service, which outlives this process, so the
    // last case's entries have to be removed explicitly.
    void cleanupTestCase() { identityClientKeychain().removeAll(); }

    // ---- Against the identity service

    void emailChangeEndToEnd()
    {
        signIn("alice");
        Editor editor(auth(), aliceEmailRequest());
        editor.view->show();
        QCOMPARE(editor.view->windowTitle(), QStringLiteral("Change Email"));
        QCOMPARE(editor.stage(), Stage::identityPicker);
        // The first option is preselected; a second tap while sending sends nothing more.
        QVERIFY(editor.view->showsCheckmark(0));
        QVERIFY(!editor.view->showsCheckmark(1));
        snapshot(editor.view.get(), "contact-editor-picker");
        editor.view->sendIdentityButton()->click();
        // Checked without returning to the event loop: the click itself must set the working
        // state. If that waited for an event, a quick second click could send a second code.
        QVERIFY(editor.model().isWorking());
        QVERIFY(editor.view->sendIdentityButton()->progress()->isVisible());
        QVERIFY(!editor.view->sendIdentityButton()->titleLabel()->isVisible());
        // Goes past the button straight to the model, so the refusal comes from the model's own
        // check and not from the look or state of the button.
        editor.model().sendIdentityCode();
        QTRY_COMPARE(editor.stage(), Stage::identityCode);
        QCOMPARE(bodiesTo(server_, "POST", kCodePath).size(), 1);
        QCOMPARE(editor.view->identityCodeSection()->title(), "Code sent to " + AuthManager::maskedContact(kAliceEmail));
        QCOMPARE(editor.view->focusWidget(), editor.view->identityCodeField());

        // Three characters keep "Continue" disabled; the code goes trimmed.
        const QString identityCode = server_.lastSentCode(kAliceEmail);
        type(editor.view->identityCodeField(), identityCode.left(3));
        QVERIFY(!editor.view->continueButton()->isEnabled());
        // The spaces must not count against the code: the button is enabled, and the request body
        // checked below holds the bare code.
        type(editor.view->identityCodeField(), "  " + identityCode + " ");
        QVERIFY(editor.view->continueButton()->isEnabled());
        snapshot(editor.view.get(), "contact-editor-identity-code");
        editor.view->continueButton()->click();
        QTRY_COMPARE(editor.stage(), Stage::input);
        QCOMPARE(bodiesTo(server_, "POST", kVerifyPath).last()["code"].toString(), identityCode);
        // The record proved here is also cached in the manager. That is what lets an editor opened
        // soon afterwards skip the step-up.
        QCOMPARE(auth().validStepUpRecordId(), editor.model().identityRecordId());
        QCOMPARE(editor.view->focusWidget(), editor.view->inputField());
        QCOMPARE(editor.view->currentLabel()->text(), QString(kAliceEmail));
        QVERIFY(editor.view->removeButton()->isVisible());

        const QString newAddress = QStringLiteral("alice.new@example.test");
        // Typed with spaces around it, while the code is looked up under the bare address. An
        // address sent untrimmed would yield no code and fail the next line.
        const QString newCode = requestNewCode(editor, "  " + newAddress + "  ", newAddress);
        QVERIFY(!newCode.isEmpty());
        QCOMPARE(editor.model().pendingNewIdentifier(), std::optional(AccountIdentifier::email(newAddress)));
        // The editor's clock has not moved since the code was sent, so the full wait is shown
        // however long the request took.
        QCOMPARE(editor.view->resendButton()->text(), QStringLiteral("Resend code (60s)"));
        QVERIFY(!editor.view->resendButton()->isEnabled());
        type(editor.view->newCodeField(), newCode + " ");
        snapshot(editor.view.get(), "contact-editor-new-code");
        editor.view->confirmButton()->click();
        QTRY_COMPARE(editor.dismissals, 1);
        // Read after the dismissal has been seen. One of each shows that a completed change
        // reports success once and closes the editor once.
        QCOMPARE(editor.successes, 1);
        QCOMPARE(bodiesTo(server_, "POST", kVerifyPath).last()["code"].toString(), newCode);
        QCOMPARE(server_.user("alice")["primaryEmail"].toString(), newAddress);
        // The change has to arrive in two places: in the account at the service, and in the
        // signed-in manager, from which the client reads the address.
        QCOMPARE(auth().email(), std::optional<QString>(newAddress));
    }

    // Each row is a refusal of the last request, the change itself. A 401 casts doubt on the
    // identity record, so the editor goes back to the picker with a message; a 422 concerns the
    // new address only, so it goes back to the input with an alert and the record stays usable.
    void serviceRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<bool>("identityKept");
        QTest::newRow("401: the identity record was refused")
            << 401 << QByteArray(R"({"code":"auth.unauthorized","message":"Unauthorized"})") << Stage::identityPicker
            << std::optional<QString>("Please verify your identity again.") << false << false;
        QTest::newRow("422: the address belongs to another account")
            << 422 << QByteArray(R"({"code":"user.email_already_in_use","message":"In use"})") << Stage::input
            << std::optional<QString>() << true << true;
    }
    void serviceRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Stage, stage);
        QFETCH(std::optional<QString>, message);
        QFETCH(bool, conflict);
        QFETCH(bool, identityKept);
        signIn("alice");
        Editor editor(auth(), aliceEmailRequest());
        const QString address = QStringLiteral("taken@example.test");
        const QString code = newCodeFor(editor, address);
        QVERIFY(!code.isEmpty());
        // Set after the code has been requested, and only for the path of the change. The step-up
        // and the check of the new code still succeed, so the refusal meets the editor at its very
        // last step.
        QVERIFY(server_.setApiFault("/api/my-account/primary-email", status, body));
        type(editor.view->newCodeField(), code);
        editor.view->confirmButton()->click();
        QTRY_VERIFY(!editor.model().isWorking());

        QCOMPARE(editor.stage(), stage);
        QCOMPARE(editor.model().errorMessage(), message);
        QCOMPARE(editor.view->errorSection()->isVisible(), message.has_value());
        QCOMPARE(editor.model().conflictAlert(), conflict);
        QCOMPARE(editor.view->conflictAlert() != nullptr, conflict);
        QCOMPARE(editor.model().identityRecordId().has_value(), identityKept);
        // The record lives in the model and in the manager, and both must agree. If only the model
        // dropped it, the next editor would pick the refused record up again from the manager.
        QCOMPARE(auth().validStepUpRecordId().has_value(), identityKept);
        QCOMPARE(editor.successes, 0);
        QCOMPARE(editor.dismissals, 0);
        if (conflict) {
            // Back at the input with the pending value cleared; the alert closes with "OK".
            QCOMPARE(editor.model().pendingNewIdentifier(), std::nullopt);
            QCOMPARE(editor.model().newRecordId(), std::nullopt);
            QCOMPARE(editor.model().newCode(), QString());
            // The alert's text is set as HTML and converted back to plain text, so the comparison
            // covers the wording and not the markup. Inside this block the name hides the fetched
            // message column.
            QTextDocument message;
            message.setHtml(editor.view->conflictAlert()->informativeText());
            QCOMPARE(message.toPlainText(), QStringLiteral("This contact is already linked to another account. Please "
                                                           "contact support to merge accounts."));
            snapshot(editor.view->conflictAlert(), "contact-editor-conflict-alert");
            editor.view->conflictAlert()->button(QMessageBox::Ok)->click();
            // The model's flag is waited for, because it need not be cleared within the click
            // itself.
            QTRY_VERIFY(!editor.model().conflictAlert());
        } else {
            snapshot(editor.view.get(), "contact-editor-verify-again");
            // A later editor does not reuse the dropped record.
            Editor later(auth(), aliceEmailRequest());
            later.view->show();
            // This fails if the refused record is still cached in the shared manager: the editor
            // would then open at the input stage.
            QCOMPARE(later.stage(), Stage::identityPicker);
        }
    }

    void phoneWithEnteredCountryCode()
    {
        signIn("alice");
        // Alice's address is the sole option here, so passStepUp() works with its defaults
        // although the contact being changed is a phone.
        Editor editor(auth(), request(EditIdentifierType::phone, QString(kAlicePhone),
                                      {AccountIdentifier::email(kAliceEmail)}, IdentifierRemoval::allowed));
        editor.view->show();
        QCOMPARE(editor.view->windowTitle(), QStringLiteral("Change Phone"));
        passStepUp(editor);
        // The country code typed again is not doubled: the code goes to the number meant.
        const QString code = requestNewCode(editor, "+86 138 0013 8000", "+8613800138000");
        QVERIFY(!code.isEmpty());
        QCOMPARE(editor.model().pendingNewIdentifier(), std::optional(AccountIdentifier::phone("+8613800138000")));
        snapshot(editor.view.get(), "contact-editor-phone-new-code");
        type(editor.view->newCodeField(), code);
        editor.view->confirmButton()->click();
        QTRY_COMPARE(editor.dismissals, 1);
        // The request carries the number with its plus sign; the service keeps it without one, as
        // aPhoneCodeProvesIdentity() checks.
        QCOMPARE(bodiesTo(server_, "POST", "/api/my-account/primary-phone").last()["phone"].toString(),
                 QStringLiteral("+8613800138000"));
    }

    void resendWaitsSixtySeconds()
    {
        signIn("alice");
        Editor editor(auth(), aliceEmailRequest());
        const QString address = QStringLiteral("alice.other@example.test");
        QVERIFY(!newCodeFor(editor, address).isEmpty());
        // The countdown must already be running here, because passSeconds() moves time only by
        // firing this timer.
        QVERIFY(editor.ticks->isActive());
        // The remaining time is rounded up: 59.5 s are left, and the label still says 60.
        editor.passSeconds(0.5);
        QCOMPARE(editor.view->resendButton()->text(), QStringLiteral("Resend code (60s)"));
        // Now 59.5 s have passed and 0.5 s is left, shown as 1. Rounding down would show 0 while
        // the button is still disabled.
        editor.passSeconds(59);
        QCOMPARE(editor.view->resendButton()->text(), QStringLiteral("Resend code (1s)"));
        QVERIFY(!editor.view->resendButton()->isEnabled());
        // Too early: nothing is sent.
        editor.model().resend();
        QVERIFY(!editor.model().isWorking());
        // Exactly 60 s have passed. The limit itself counts as waited, so the button is enabled at
        // this tick and not at a later one.
        editor.passSeconds(0.5);
        QCOMPARE(editor.view->resendButton()->text(), QStringLiteral("Resend code"));
        QVERIFY(editor.view->resendButton()->isEnabled());
        editor.view->resendButton()->click();
        QTRY_VERIFY(!editor.model().isWorking());
        QCOMPARE(editor.view->resendButton()->text(), QStringLiteral("Resend code (60s)"));
        // Three codes so far: one for the step-up, one for the new address and one for the resend.
        // The early call of resend() would have made it four.
        QCOMPARE(bodiesTo(server_, "POST", kCodePath).size(), 3);

        // Back at the input, "Send Code" sends at once: the wait is only the resend's.
        editor.view->changeButton()->click();
        QCOMPARE(editor.stage(), Stage::input);
        QCOMPARE(editor.model().pendingNewIdentifier(), std::nullopt);
        // The countdown belongs to the newCode stage. Leaving that stage has to stop the timer, or
        // it would go on ticking for a button that is no longer shown.
        QVERIFY(!editor.ticks->isActive());
        editor.view->sendCodeButton()->click();
        QTRY_COMPARE(editor.stage(), Stage::newCode);
        QCOMPARE(bodiesTo(server_, "POST", kCodePath).size(), 4);
    }

    // The rule is held in two places: the editor offers no removal when the pane says lastContact,
    // and the manager checks again when the editor was told that removal is allowed. The second
    // check matters because the pane's knowledge can be out of date.
    void lastContactIsNeverRemoved()
    {
        signIn("bob");
        // The pane knows it is the last contact: no button, the note, and no request.
        {
            // A record dated by the real clock, because the shared manager judges it. With 300 s
            // left the step-up is skipped, so the case can expect that not a single request is
            // made.
            auth().cacheStepUpRecord("bob-record", Platform::Timestamp::now().addingSeconds(300));
            Editor editor(auth(), request(EditIdentifierType::phone, QString("+15550100002"),
                                          {AccountIdentifier::phone("+15550100002")}, IdentifierRemoval::lastContact));
            editor.view->show();
            QCOMPARE(editor.stage(), Stage::input);
            QVERIFY(!editor.view->removeButton()->isVisible());
            QVERIFY(editor.view->lastContactNote()->isVisible());
            snapshot(editor.view.get(), "contact-editor-last-contact");
            // Called on the model because the button is hidden; the refusal must not depend on the
            // view alone.
            editor.model().removeIdentifier();
            QVERIFY(!editor.model().isWorking());
            QVERIFY(server_.apiRequests().isEmpty());
        }
        // A stale "allowed": the sign-in manager refuses before any removal is sent.
        Editor editor(auth(), request(EditIdentifierType::phone, QString("+15550100002"),
                                      {AccountIdentifier::phone("+15550100002")}, IdentifierRemoval::allowed));
        editor.view->show();
        // The record cached in the block above is still in the shared manager, so this second
        // editor opens at the input stage as well.
        QCOMPARE(editor.stage(), Stage::input);
        editor.view->removeButton()->click();
        QMessageBox* confirmation = editor.view->removalConfirmation();
        QVERIFY(confirmation);
        QCOMPARE(confirmation->text(), QStringLiteral("Remove this phone?"));
        snapshot(confirmation, "contact-editor-removal-confirmation");
        // The button is found by its object name, so a new caption does not break the test, but
        // renaming the object does: findChild would return null.
        confirmation->findChild<QPushButton*>("contactEditor.confirmRemoval")->click();
        QTRY_VERIFY(!editor.model().isWorking());
        QCOMPARE(editor.model().errorMessage(),
                 std::optional<QString>("Keep at least one email or phone linked to your account."));
        QCOMPARE(editor.stage(), Stage::input);
        // No DELETE reached the service, so the refusal was made on the client and not by the
        // server.
        QVERIFY(bodiesTo(server_, "DELETE", "/api/my-account/primary-phone").isEmpty());
        QCOMPARE(server_.user("bob")["primaryPhone"].toString(), QStringLiteral("15550100002"));
        QCOMPARE(editor.successes, 0);
    }

    void removalOfAnotherContact()
    {
        signIn("alice");
        Editor editor(auth(), request(EditIdentifierType::phone, QString(kAlicePhone),
                                      {AccountIdentifier::email(kAliceEmail)}, IdentifierRemoval::allowed));
        editor.view->show();
        passStepUp(editor);
        snapshot(editor.view.get(), "contact-editor-phone-input");
        editor.view->removeButton()->click();
        // Alice keeps her address, so unlike bob she may remove the phone, and the confirmation
        // leads to a real removal.
        editor.view->removalConfirmation()->findChild<QPushButton*>("contactEditor.confirmRemoval")->click();
        QTRY_COMPARE(editor.dismissals, 1);
        QCOMPARE(editor.successes, 1);
        // The field has to be gone from the account, not merely empty.
        QVERIFY(!server_.user("alice").contains("primaryPhone"));
    }

    void aPhoneCodeProvesIdentity()
    {
        signIn("alice");
        Editor editor(auth(), request(EditIdentifierType::phone, QString(kAlicePhone),
                                      {AccountIdentifier::phone(kAlicePhone)}, IdentifierRemoval::allowed));
        editor.view->show();
        // The phone is the sole option, so the step-up code goes there. The third argument tells
        // the helper where to look for it; with the default it would search alice's address and
        // find none.
        passStepUp(editor, QString(), kAlicePhone);
        const QString code = requestNewCode(editor, "138 0013 8000", "+8613800138000");
        QVERIFY(!code.isEmpty());
        type(editor.view->newCodeField(), code);
        editor.view->confirmButton()->click();
        QTRY_COMPARE(editor.dismissals, 1);
        // Eleven typed digits gain the country code 86, and the service stores the result without
        // the plus sign.
        QCOMPARE(server_.user("alice")["primaryPhone"].toString(), QStringLiteral("8613800138000"));
    }

    void lateResultsChangeNothing_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("editor closed") << false;
        // Here the view, and the model with it, is destroyed while the request is under way. An
        // answer that still reached them would use freed memory.
        QTest::newRow("editor gone") << true;
    }
    void lateResultsChangeNothing()
    {
        QFETCH(bool, destroy);
        signIn("alice");
        Editor editor(auth(), aliceEmailRequest());
        const QString address = QStringLiteral("alice.late@example.test");
        const QString code = newCodeFor(editor, address);
        QVERIFY(!code.isEmpty());
        type(editor.view->newCodeField(), code);
        // Counted before the click because the step-up has already made a verification; the
        // expected increase is exactly one.
        const qsizetype verified = bodiesTo(server_, "POST", kVerifyPath).size();
        editor.view->confirmButton()->click();
        // Closed while the code is checked: its answer goes nowhere, no change follows.
        editor.view->hide();
        // Hiding must end the working state at once, without waiting for the answer.
        QVERIFY(!editor.model().isWorking());
        if (destroy) editor.view.reset();
        // Waits until the verification has really arrived at the service. Without this the case
        // could pass because nothing had been sent yet.
        QTRY_COMPARE(bodiesTo(server_, "POST", kVerifyPath).size(), verified + 1);
        // That something does not happen can only be checked after waiting. The pause gives the
        // late answer time to arrive and a wrong follow-up request time to be sent.
        QTest::qWait(200);
        QVERIFY(bodiesTo(server_, "POST", "/api/my-account/primary-email").isEmpty());
        QCOMPARE(server_.user("alice")["primaryEmail"].toString(), QString(kAliceEmail));
        QCOMPARE(editor.successes, 0);
        QCOMPARE(editor.dismissals, 0);
        // The view is gone in this row, so editor.model() below would go through a null pointer.
        if (destroy) return;
        QCOMPARE(editor.stage(), Stage::newCode);
        QCOMPARE(editor.model().errorMessage(), std::nullopt);

        // Reopened, it starts afresh at the input: the step-up record is still valid.
        Editor reopened(auth(), aliceEmailRequest());
        reopened.view->show();
        QCOMPARE(reopened.stage(), Stage::input);
    }

    // ---- Over a manager with a test clock

    void stepUpRecordReuse_data()
    {
        QTest::addColumn<std::optional<int>>("secondsLeft");
        QTest::addColumn<Stage>("stage");
        // A record is reused only with some time to spare: 20 s are enough and 10 s are not,
        // although the record has not expired in either row. The exact margin lies somewhere
        // between the two.
        QTest::newRow("20 s left: skipped") << std::optional<int>(20) << Stage::input;
        QTest::newRow("10 s left: asked again") << std::optional<int>(10) << Stage::identityPicker;
        QTest::newRow("no record") << std::optional<int>() << Stage::identityPicker;
    }
    void stepUpRecordReuse()
    {
        QFETCH(std::optional<int>, secondsLeft);
        QFETCH(Stage, stage);
        auto manager = clockedManager();
        // In the row without a value nothing is cached, and the manager has no record to offer.
        if (secondsLeft) manager->cacheStepUpRecord("record", clockNow_.addingSeconds(*secondsLeft));
        Editor editor(*manager, aliceEmailRequest());
        editor.view->show();
        QCOMPARE(editor.stage(), stage);
        const bool skipped = stage == Stage::input;
        QCOMPARE(editor.model().identityRecordId(), skipped ? std::optional<QString>("record") : std::nullopt);
        // Empty in all three rows: a record taken over from the manager brings its id, but the
        // model notes no expiry time for it.
        QCOMPARE(editor.model().identityExpiresAt(), std::nullopt);
        // Skipping selects nothing; else the first option is preselected.
        QCOMPARE(editor.model().identitySelected().has_value(), !skipped);
        QCOMPARE(editor.model().focusedField() == EditIdentifierModel::Field::input, skipped);
    }

    // Each row hands one error to handleError() and lists what must follow. sessionReset means
    // that the contact session was cancelled and let go; identityDropped means that the step-up
    // record was removed from the model and the manager. The same error can end differently in the
    // two modes, which is why some kinds appear twice.
    void handleErrorTable_data()
    {
        QTest::addColumn<bool>("weChat");
        QTest::addColumn<bool>("needsCompletion");
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<bool>("sessionReset");
        QTest::addColumn<bool>("identityDropped");
        using Kind = LogtoAPIError::Kind;
        using Contact = ExistingAccountContactError;
        // The errors are wrapped in exception_ptr so that different classes fit in one column and
        // arrive as they would from a failed operation.
        const auto api = [](Kind kind) { return std::make_exception_ptr(LogtoAPIError(kind)); };
        const auto contact = [](const Contact& error) { return std::make_exception_ptr(error); };
        const auto text = [](const char* message) { return std::optional<QString>(message); };
        const std::optional<QString> none;
        const std::exception_ptr server500 = std::make_exception_ptr(LogtoAPIError::serverError(500, std::nullopt));
        // Expected texts are taken from the error itself where the editor passes them on
        // unchanged. Rows with a literal text check wording that is fixed here.
        const QString server500Text = LogtoAPIError::serverError(500, std::nullopt).errorDescription();
        const char* verifyAgain = "Please verify your identity again.";

        // Normal mode; the editor starts at the input with a cached step-up record.
        QTest::newRow("unauthorized") << false << false << api(Kind::unauthorized) << Stage::identityPicker
                                      << text(verifyAgain) << false << false << true;
        QTest::newRow("identifier in use")
            << false << false << api(Kind::identifierInUse) << Stage::input << none << true << false << false;
        QTest::newRow("verification failed") << false << false << api(Kind::verificationFailed) << Stage::input
                                             << text("The code is incorrect or has expired.") << false << false << false;
        QTest::newRow("user not identified")
            << false << false << api(Kind::userNotIdentified) << Stage::input
            << std::optional<QString>(LogtoAPIError(Kind::userNotIdentified).errorDescription()) << false << false
            << false;
        QTest::newRow("server error") << false << false << server500 << Stage::input
                                      << std::optional<QString>(server500Text) << false << false << false;
        QTest::newRow("last contact")
            << false << false
            << std::make_exception_ptr(ZarnKit::AccountContactRemovalError::lastContactRequired()) << Stage::input
            << text("Keep at least one email or phone linked to your account.") << false << false << false;
        QTest::newRow("invalid e-mail") << false << false << std::make_exception_ptr(ZarnKit::AuthError::invalidEmail())
                                        << Stage::input
                                        << text("Enter a valid email address.")
                                        << false << false << false;
        // In the normal mode this error gets no special treatment: its own description is shown
        // and the stage stays. In the first-contact mode the same error resets the session.
        QTest::newRow("contact error outside the first-contact mode")
            << false << false << contact(Contact::accountChanged()) << Stage::input
            << std::optional<QString>(Contact::accountChanged().localizedDescription()) << false << false << false;

        // The first-contact mode; the editor starts at the picker with a session.
        QTest::newRow("WeChat unavailable") << true << false << contact(Contact::weChatUnavailable())
                                            << Stage::identityPicker << text("Install WeChat to verify your account.")
                                            << false << false << false;
        // The session belongs to the wrong WeChat account, so retrying with it is pointless: it is
        // cancelled, and the user starts again at the picker.
        QTest::newRow("account changed") << true << false << contact(Contact::accountChanged()) << Stage::identityPicker
                                         << text("Use the WeChat account linked to your current Zarn account.")
                                         << false << true << false;
        QTest::newRow("verification required") << true << false << contact(Contact::verificationRequired())
                                               << Stage::identityPicker << text(verifyAgain) << false << true << false;
        QTest::newRow("code required") << true << false << contact(Contact::verificationCodeRequired()) << Stage::input
                                       << text("Request a verification code first.") << false << false << false;
        QTest::newRow("closed") << true << false << contact(Contact::closed()) << Stage::identityPicker
                                << text(verifyAgain) << false << true << false;
        QTest::newRow("operation in progress")
            << true << false << contact(Contact::operationInProgress()) << Stage::identityPicker
            << text("Please wait for the current request to finish.") << false << false << false;
        // Not a failure for the user: the editor moves to the completion stage and shows no
        // message.
        QTest::newRow("completion pending") << true << false << contact(Contact::completionPending())
                                            << Stage::completion << none << false << false << false;
        // The same server error as in the next row. The session's needsCompletion flag alone
        // decides whether the editor goes to the completion stage or stays where it was; the
        // message is shown in both cases.
        QTest::newRow("other failure, completion pending")
            << true << true << server500 << Stage::completion << std::optional<QString>(server500Text) << false
            << false << false;
        QTest::newRow("other failure") << true << false << server500 << Stage::identityPicker
                                       << std::optional<QString>(server500Text) << false << false << false;
        QTest::newRow("session not found") << true << false << api(Kind::verificationSessionNotFound)
                                           << Stage::identityPicker << text(verifyAgain) << false << true << false;
        // In this mode a 401 costs the contact session, while the manager's step-up record stays;
        // in the normal mode it is the other way round.
        QTest::newRow("unauthorized in the first-contact mode")
            << true << false << api(Kind::unauthorized) << Stage::identityPicker << text(verifyAgain) << false << true
            << false;
        QTest::newRow("in use in the first-contact mode")
            << true << false << api(Kind::identifierInUse) << Stage::input << none << true << false << false;
    }
    void handleErrorTable()
    {
        QFETCH(bool, weChat);
        QFETCH(bool, needsCompletion);
        QFETCH(std::exception_ptr, error);
        QFETCH(Stage, stage);
        QFETCH(std::optional<QString>, message);
        QFETCH(bool, conflict);
        QFETCH(bool, sessionReset);
        QFETCH(bool, identityDropped);
        auto manager = clockedManager();
        // Cached in both modes. The first-contact rows use it to show that their errors leave the
        // manager's record alone.
        manager->cacheStepUpRecord("record", clockNow_.addingSeconds(300));
        auto session = std::make_shared<ScriptedContactSession>();
        session->needsCompletion = needsCompletion;
        const ContactEditorRequest editorRequest =
            weChat ? request(EditIdentifierType::email, std::nullopt, {}, IdentifierRemoval::unknown, true)
                   : aliceEmailRequest();
        EditIdentifierModel model(*manager, editorRequest, {});
        // The session has to be in place before appear(), as firstContactThroughTheSession() also
        // sets it before the view is shown.
        if (weChat) model.setContactSession(session);
        model.appear();
        QCOMPARE(model.isWeChatContactCompletion(), weChat);

        model.handleError(error);
        QCOMPARE(model.stage(), stage);
        QCOMPARE(model.errorMessage(), message);
        QCOMPARE(model.conflictAlert(), conflict);
        // Counts the calls, so a reset that cancels the session twice fails as well.
        QCOMPARE(session->cancels, sessionReset ? 1 : 0);
        // There is no session for either of two reasons: the normal mode never had one, or the
        // error has reset it.
        QCOMPARE(model.contactSession() == nullptr, !weChat || sessionReset);
        // In the first-contact mode the model holds no identity record, although the manager has a
        // valid one cached.
        QCOMPARE(model.identityRecordId().has_value(), !weChat && !identityDropped);
        QCOMPARE(manager->validStepUpRecordId().has_value(), !identityDropped);
    }

    void editorScreens_data()
    {
        QTest::addColumn<EditIdentifierType>("type");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<IdentifierRemoval>("removal");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("removeButton");
        QTest::addColumn<bool>("lastContactNote");
        // Removal is allowed here, but without a current value there is nothing to remove, so the
        // button stays hidden.
        QTest::newRow("set phone") << EditIdentifierType::phone << std::optional<QString>() << IdentifierRemoval::allowed
                                   << "Set Phone" << false << false;
        // While it is unknown whether the contact may be removed, neither the button nor the note
        // is shown: both would claim something that is not settled.
        QTest::newRow("removal unknown") << EditIdentifierType::email << std::optional<QString>(kAliceEmail)
                                         << IdentifierRemoval::unknown << "Change Email" << false << false;
        QTest::newRow("last contact") << EditIdentifierType::email << std::optional<QString>(kAliceEmail)
                                      << IdentifierRemoval::lastContact << "Change Email" << false << true;
        // The number is given in the service's form, without the plus sign that the label is
        // expected to add.
        QTest::newRow("removable phone") << EditIdentifierType::phone << std::optional<QString>("15550100001")
                                         << IdentifierRemoval::allowed << "Change Phone" << true << false;
    }
    void editorScreens()
    {
        QFETCH(EditIdentifierType, type);
        QFETCH(std::optional<QString>, current);
        QFETCH(IdentifierRemoval, removal);
        QFETCH(QString, title);
        QFETCH(bool, removeButton);
        QFETCH(bool, lastContactNote);
        auto manager = clockedManager();
        // The cached record takes the editor straight to the input stage, where the title,
        // sections and buttons under test are shown.
        manager->cacheStepUpRecord("record", clockNow_.addingSeconds(300));
        Editor editor(*manager, request(type, current, {AccountIdentifier::email(kAliceEmail)}, removal));
        editor.view->show();
        QCOMPARE(editor.view->windowTitle(), title);
        QCOMPARE(editor.stage(), Stage::input);
        QCOMPARE(editor.view->currentSection()->isVisible(), current.has_value());
        // A stored number is shown with its "+".
        if (current) QCOMPARE(editor.view->currentLabel()->text(), current->startsWith('1') ? "+" + *current : *current);
        QCOMPARE(editor.view->removeButton()->isVisible(), removeButton);
        QCOMPARE(editor.view->lastContactNote()->isVisible(), lastContactNote);
        QCOMPARE(editor.view->newValueSection()->title(), type == EditIdentifierType::phone ? "New Phone" : "New Email");
        if (type != EditIdentifierType::phone) return;

        // The dialling-code button takes the focus away and explains; "OK" leaves the input.
        QTest::keyClicks(editor.view->inputField(), "138");
        editor.view->countryCodeButton()->click();
        // The field gives up the focus before the alert is shown; otherwise the model would still
        // name the input as the focused field.
        QCOMPARE(editor.model().focusedField(), std::nullopt);
        QMessageBox* alert = editor.view->countryAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Country Code"));
        // Of the two phone rows, just the one without a current value is saved, so the second does
        // not overwrite the picture.
        if (!current) snapshot(editor.view.get(), "contact-editor-set-phone");
        alert->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!editor.model().showCountryAlert());
        QCOMPARE(editor.model().input(), QStringLiteral("138"));
        // Three digits make no phone number, so no code can be requested yet. The alert must leave
        // that unchanged, just as it leaves the typed text.
        QVERIFY(!editor.view->sendCodeButton()->isEnabled());
    }

    void identityPickerVariants()
    {
        // Nothing is cached in this manager, so the editors open at the picker.
        auto manager = clockedManager();
        // No option: only the support notice.
        {
            Editor editor(*manager, request(EditIdentifierType::email, std::nullopt, {}, IdentifierRemoval::unknown));
            editor.view->show();
            QVERIFY(editor.view->supportNotice()->isVisible());
            QVERIFY(!editor.view->identityList()->isVisible());
            QVERIFY(!editor.view->weChatSection()->isVisible());
            snapshot(editor.view.get(), "contact-editor-support-notice");
        }
        // Two options: selecting the second moves the checkmark.
        Editor editor(*manager, aliceEmailRequest());
        editor.view->show();
        QCOMPARE(editor.view->identityRows().size(), 2);
        editor.view->identityRows().at(1)->click();
        QVERIFY(!editor.view->showsCheckmark(0));
        QVERIFY(editor.view->showsCheckmark(1));
        // A second click on the chosen row must keep it chosen: the rows behave like radio
        // buttons, not like check boxes.
        editor.view->identityRows().at(1)->click();
        QVERIFY(editor.view->showsCheckmark(1));
        QCOMPARE(editor.model().identitySelected(), std::optional(AccountIdentifier::phone(kAlicePhone)));
    }

    // A phone number is accepted when its digits are eleven, or thirteen beginning with 86;
    // spaces, dashes and brackets do not matter. The rows without a value name input that must
    // give no candidate, which is also what keeps the send button disabled.
    void newContactCandidates_data()
    {
        QTest::addColumn<EditIdentifierType>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("candidate");
        const auto phone = EditIdentifierType::phone;
        const std::optional<QString> mobile("+8613800138000");
        QTest::newRow("eleven digits in groups") << phone << "138 0013 8000" << mobile;
        QTest::newRow("with +86") << phone << "+86 138 0013 8000" << mobile;
        QTest::newRow("with 86") << phone << "86 13800138000" << mobile;
        QTest::newRow("with dashes and brackets") << phone << "(138) 0013-8000" << mobile;
        // Fifteen digits. Even with one 86 taken off, thirteen remain instead of eleven, so a
        // doubled country code is refused and not guessed at.
        QTest::newRow("+86 typed twice") << phone << "+86 86 138 0013 8000" << std::optional<QString>();
        QTest::newRow("ten digits") << phone << "1380013800" << std::optional<QString>();
        QTest::newRow("twelve digits") << phone << "138001380001" << std::optional<QString>();
        // The right length for 86 and eleven digits, but it starts with 13, so cutting off two
        // digits blindly would produce a wrong number.
        QTest::newRow("thirteen digits not after 86") << phone << "1313131313131" << std::optional<QString>();
        // These are eleven digits as well, so counting them is not enough: read as a local number,
        // this would become +8615550100001 and the code would go to a stranger.
        QTest::newRow("another country") << phone << "+1 555 010 0001" << std::optional<QString>();
        QTest::newRow("letters only") << phone << "call me" << std::optional<QString>();
        QTest::newRow("empty") << phone << "" << std::optional<QString>();
        QTest::newRow("address with spaces") << EditIdentifierType::email << "  a.b@example.test \n"
                                             << std::optional<QString>("a.b@example.test");
        QTest::newRow("domain without dot") << EditIdentifierType::email << "a@localhost" << std::optional<QString>();
    }
    void newContactCandidates()
    {
        QFETCH(EditIdentifierType, type);
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, candidate);
        // The country supplies the dialling code for numbers typed without one, +86 in the rows
        // above.
        const std::optional<AccountIdentifier> built = newContactCandidate(type, typed, Country::defaultCountry());
        QCOMPARE(built.has_value(), candidate.has_value());
        // Refused input ends here; the comparison above has already shown that the row expects no
        // candidate.
        if (!built) return;
        QCOMPARE(built->text(), *candidate);
        QCOMPARE(built->kind(), type == EditIdentifierType::phone ? AccountIdentifier::Kind::phone
                                                                   : AccountIdentifier::Kind::email);
    }

    // ---- The first-contact mode over a scripted session

    void firstContactThroughTheSession()
    {
        auto manager = clockedManager();
        auto session = std::make_shared<ScriptedContactSession>();
        Editor editor(*manager, request(EditIdentifierType::email, std::nullopt, {}, IdentifierRemoval::unknown, true));
        // Set before the view is shown, so the editor has its session from the start. The case
        // supplies it because nothing else does.
        editor.model().setContactSession(session);
        editor.view->show();
        QVERIFY(editor.view->weChatSection()->isVisible());
        QVERIFY(!editor.view->supportNotice()->isVisible());
        snapshot(editor.view.get(), "contact-editor-wechat");
        // Nothing starts a session here; the button changes nothing.
        editor.view->weChatButton()->click();
        QCOMPARE(editor.stage(), Stage::identityPicker);
        QVERIFY(!editor.model().isWorking());

        const AccountIdentifier address = AccountIdentifier::email("first@example.test");
        // Called on the model directly, because the editor is still at the picker and the input
        // field is not reached in this case.
        editor.model().sendNewCode(address);
        QTRY_COMPARE(editor.stage(), Stage::newCode);
        QCOMPARE(session->requested, QList<AccountIdentifier>{address});
        // In the normal mode the model keeps a record id for the new contact. Here the session
        // looks after the verification, and the model has no id to hold.
        QCOMPARE(editor.model().newRecordId(), std::nullopt);
        QCOMPARE(editor.model().pendingNewIdentifier(), std::optional(address));

        // An interrupted last step: "Try Again" confirms the same code again.
        session->needsCompletion = true;
        // The flag and the failure work together: the next call fails with 503, and
        // needsCompletion turns that failure into the completion stage instead of a plain error,
        // as in the table above.
        session->failNext(LogtoAPIError::serverError(503, std::nullopt));
        type(editor.view->newCodeField(), " 123456\t");
        editor.view->confirmButton()->click();
        QTRY_COMPARE(editor.stage(), Stage::completion);
        QVERIFY(editor.view->errorSection()->isVisible());
        snapshot(editor.view.get(), "contact-editor-completion");
        editor.view->tryAgainButton()->click();
        QTRY_COMPARE(editor.dismissals, 1);
        QCOMPARE(editor.successes, 1);
        // The failed attempt is listed too. Both entries are the trimmed code, so "Try Again"
        // reuses what was typed and does not ask for it again.
        QCOMPARE(session->confirmed, (QList<QString>{"123456", "123456"}));
    }

    void firstContactLateResultAndReset()
    {
        auto manager = clockedManager();
        auto session = std::make_shared<ScriptedContactSession>();
        Editor editor(*manager, request(EditIdentifierType::email, std::nullopt, {}, IdentifierRemoval::unknown, true));
        editor.model().setContactSession(session);
        editor.view->show();
        // Keeps the next operation unanswered until release(), so the view can be closed at a
        // moment when the request is certain to be under way.
        session->holdNext();
        editor.model().sendNewCode(AccountIdentifier::email("first@example.test"));
        QCOMPARE(session->held, 1);
        // Closing drops the operation and resets the session; its late answer changes nothing.
        editor.view->hide();
        QCOMPARE(session->cancels, 1);
        QCOMPARE(editor.model().contactSession(), nullptr);
        // The session is told that its operation is no longer wanted; the editor does not merely
        // ignore the answer.
        QVERIFY(session->tokens.first().isCancelled());
        session->release();
        // Delivers whatever release() has queued. Without it the checks below would pass before
        // the late answer had a chance to do harm.
        QCoreApplication::processEvents();
        QCOMPARE(editor.stage(), Stage::identityPicker);
        QCOMPARE(editor.model().pendingNewIdentifier(), std::nullopt);
        QVERIFY(!editor.model().isWorking());

        // Without a session the mode asks to verify again.
        editor.view->show();
        // The request still asks for the first-contact mode, but the session was dropped on
        // closing. The editor must end with a message here, not use a null session or stay busy.
        editor.model().sendNewCode(AccountIdentifier::email("first@example.test"));
        QTRY_VERIFY(!editor.model().isWorking());
        QCOMPARE(editor.model().errorMessage(), std::optional<QString>("Please verify your identity again."));
    }
};

ZARN_TEST_MAIN(ContactEditorTest)
#include "tst_ContactEditor.moc"

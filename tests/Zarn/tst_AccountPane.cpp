// The account pane, the nickname editor and the deletion flow against the
// local identity service, with the client's tokens in the session's Secret
// Service. With ZARN_ACCOUNT_SCREENSHOTS set to a folder, the screens are
// saved there as pictures.
#include "Zarn/Account/AccountPaneModel.h"
#include "Zarn/Account/AccountProfileStore.h"
#include "Zarn/Account/AccountState.h"
#include "Zarn/Account/AccountView.h"
#include "Zarn/Account/EditNameModel.h"
#include "Zarn/Account/EditNameView.h"
#include "Zarn/Login/CircularProgressIndicator.h"
#include "Zarn/Navigation/LocalNavigationStack.h"
#include "Zarn/Settings/SettingsRow.h"

#include "ZarnKit/API/CookieStorage.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"

#include "ZarnUI/Style/SystemColor.h"

#include "Platform/MailProgram.h"
#include "Platform/NotificationCenter.h"

#include "AccountTesting.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace Zarn;
using namespace ZarnTest;
using ZarnKit::AccountContactKind;
using ZarnKit::AuthManager;

// Runs the account pane, its nickname editor and its deletion dialogs as real widgets over the
// shared auth manager and a local identity service. A test usually signs a user in by storing
// tokens from the service, shows a pane, waits for its profile to load, then clicks rows and
// checks both the widgets and the requests the service recorded. The auth manager, its keychain,
// the cookies and the service outlive a single test, so they are put back before each one. Links
// that would open a mail program are recorded instead.
Q_DECLARE_METATYPE(Zarn::IdentifierRemoval)

namespace {

constexpr auto kSupport = "support@zarn.example";

ZarnKit::AuthManager& auth() { return AuthManager::shared(); }

// XDG folders for `gio mime`, with or without a default mail program.
class MailDesktop {
public:
    // Lays out the folders in which a default mail program is looked up. Both the user's folders
    // and the system's lie inside the temporary folder, so a mail program installed on the machine
    // can't change the answer.
    explicit MailDesktop(bool withMailProgram)
    {
        const QString root = dir_.path();
        for (const char* folder : {"/data/applications", "/config", "/empty"}) QDir().mkpath(root + folder);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("XDG_DATA_HOME", root + "/data");
        environment_.insert("XDG_CONFIG_HOME", root + "/config");
        // Points at an empty folder instead of being left unset: under the XDG rules an unset
        // variable falls back to the system's own folders.
        environment_.insert("XDG_DATA_DIRS", root + "/empty");
        environment_.insert("XDG_CONFIG_DIRS", root + "/empty");
        if (!withMailProgram) return;
        // The entry's command is `true`, so it would do nothing even if it were launched.
        write(root + "/data/applications/zarn-test-mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=true %u\nMimeType=x-scheme-handler/mailto;\n");
        // The default names the entry by its file name, so this must match the file written just
        // above.
        write(root + "/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=zarn-test-mail.desktop\n");
    }
    QProcessEnvironment environment() const { return environment_; }

private:
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        // Ends the program, because a half-written desktop would look like one without a mail
        // program and fail a test far from the cause.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) qFatal("cannot write %s", qPrintable(path));
    }

    // Deletes the folders together with this object, so an environment taken from it is useful
    // only while the object lives. The pane's mail check captures the shared pointer for that
    // reason.
    QTemporaryDir dir_;
    QProcessEnvironment environment_;
};

// A pane as the settings window shows it, with a dismiss that counts.
struct Pane {
    // Wires a view as the settings window does, with a recording opener in place of the real one.
    // The dismiss callback captures this object's address, so a pane must stay where it was made;
    // loadedPane() returns a pointer for that reason.
    explicit Pane(const QString& supportAddress = kSupport, bool withMailProgram = false)
        : opener(std::make_shared<RecordingLinkOpener>()), desktop(std::make_shared<MailDesktop>(withMailProgram))
    {
        ScreenContext context;
        context.linkOpener = opener;
        context.dismiss = [this] { ++dismissals; };
        AccountDeletionFlow::Dependencies deletion{
            .supportAddress = supportAddress,
            .linkOpener = opener,
            .hasMailProgram = [mail = desktop] { return Platform::hasDefaultMailProgram(mail->environment()); },
            .userId = [] { return auth().userId(); },
        };
        // The model gets the same dismiss callback as the view's context, so `dismissals` counts a
        // dismissal from either side, and a test for exactly one would notice both firing.
        auto* model = new AccountPaneModel({.auth = &auth(), .dismiss = context.dismiss, .deletion = deletion});
        view = std::make_unique<AccountView>(context, model);
        // As the settings window shows it.
        view->setPalette(ZarnUI::darkPalette());
        view->setAutoFillBackground(true);
        view->resize(640, 560);
    }

    AccountPaneModel& model() const { return view->model(); }
    AccountProfileStore& store() const { return model().profileStore(); }
    bool loaded() const { return store().state().kind == AccountProfileStore::LoadState::Kind::loaded; }
    // Null when the top screen is something other than the nickname editor, including when nothing
    // is pushed.
    EditNameView* nicknameEditor() const { return qobject_cast<EditNameView*>(view->stack()->topScreen()); }

    int dismissals = 0;
    std::shared_ptr<RecordingLinkOpener> opener;
    std::shared_ptr<MailDesktop> desktop;
    // Declared last and so destroyed first, while the opener, the desktop and the counter its
    // callbacks use still exist.
    std::unique_ptr<AccountView> view;
};

}  // namespace

// Holds what the tests share. The test environment is declared ahead of the service fixture, so it
// is in place before the fixture is built and goes away after it. The private helpers bring a test
// to the point where its own steps begin.
class AccountPaneTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    IdentityServerFixture server_;

    // Signs in without the login screens by storing tokens straight in the auth manager's client.
    // A test with a pane already open posts the login notice itself afterwards.
    void signIn(const QString& account)
    {
        const auto tokens = server_.signIn(account);
        // A QVERIFY would return from this helper alone and let the test go on signed out, so a
        // failure ends the program.
        if (!tokens) qFatal("sign-in failed: %s", qPrintable(server_.failure()));
        storeTokens(auth().client(), *tokens);
    }

    // The nickname editor opened from the pane's row, with `text` typed over the name.
    static EditNameView* typeNickname(Pane& pane, const QString& text)
    {
        pane.view->nicknameRow()->click();
        EditNameView* editor = pane.nicknameEditor();
        // Selecting first makes the typed text replace the loaded name: "Alicia" over "Alice"
        // gives "Alicia", not the two joined.
        editor->field()->selectAll();
        QTest::keyClicks(editor->field(), text);
        return editor;
    }

    // The pane shown for the signed-in user, its first load done.
    std::unique_ptr<Pane> loadedPane(const QString& supportAddress = kSupport, bool withMailProgram = false)
    {
        auto pane = std::make_unique<Pane>(supportAddress, withMailProgram);
        pane->view->show();
        // Waits for the first load, so that a test can count later requests and set faults without
        // that load getting in the way.
        if (!QTest::qWaitFor([&] { return pane->loaded(); })) qFatal("the profile did not load");
        return pane;
    }

private slots:
    void initTestCase() { QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure())); }

    void init()
    {
        // Sign-out is waited for while the tokens are still stored, and the events it leaves are
        // handled before the keychain and cookies are emptied.
        if (auth().isAuthenticated()) Platform::waitFor(auth().logOut());
        QCoreApplication::processEvents();
        identityClientKeychain().removeAll();
        ZarnKit::CookieStorage::shared().deleteAllCookies();
        // Comes last, since signing out makes requests of its own, which must not show up in the
        // next test's counts.
        QVERIFY(server_.reset());
    }

    // init() clears up before a test, so nothing else would remove the tokens that the last test
    // leaves.
    void cleanupTestCase() { identityClientKeychain().removeAll(); }

    void paneShowsProfile_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        // Qt Test keeps column values in variants, which is why the enum is declared as a metatype
        // at the top.
        QTest::addColumn<IdentifierRemoval>("removal");
        QTest::addColumn<int>("verificationOptions");
        // Masking keeps the ends: the 12 characters of "+15550100001" become the first three,
        // seven stars and the last two. With two contacts either one can go and both can verify a
        // change.
        QTest::newRow("both contacts") << "alice" << "Alice" << "a***e@example.test" << "+15*******01"
                                       << IdentifierRemoval::allowed << 2;
        // The phone is this user's last contact, so it can't be removed and is the one way left to
        // verify.
        QTest::newRow("phone only") << "bob" << "" << "" << "+15*******02" << IdentifierRemoval::lastContact << 1;
    }
    void paneShowsProfile()
    {
        QFETCH(QString, account);
        QFETCH(QString, nickname);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(IdentifierRemoval, removal);
        QFETCH(int, verificationOptions);
        signIn(account);
        Pane pane;
        pane.view->show();
        // The first load runs: the claims, rows disabled, nothing removable yet.
        QVERIFY(!pane.loaded());
        QVERIFY(!pane.view->contactSection()->isEnabled());
        QCOMPARE(pane.view->phoneDetail()->text(), phone);
        QCOMPARE(pane.model().removal(AccountContactKind::phone), IdentifierRemoval::unknown);

        QTRY_VERIFY(pane.loaded());
        QVERIFY(pane.view->contactSection()->isEnabled());
        QCOMPARE(pane.view->nicknameDetail()->text(), nickname);
        QCOMPARE(pane.view->emailDetail()->text(), email);
        QCOMPARE(pane.view->phoneDetail()->text(), phone);
        QVERIFY(!pane.view->retrySection()->isVisible());
        QVERIFY(!pane.view->contactFooter()->isVisible());
        QCOMPARE(pane.model().removal(AccountContactKind::phone), removal);
        const ContactEditorRequest request = pane.model().contactEditorRequest(EditIdentifierType::phone);
        // The editor is handed the full number, although the row shows it masked.
        QCOMPARE(request.currentValue, std::optional<QString>(account == "alice" ? "+15550100001" : "+15550100002"));
        QCOMPARE(request.verificationOptions.size(), verificationOptions);
        QCOMPARE(request.removal, removal);
        QVERIFY(!request.canCompleteWeChatContact);
        // One request so far: showing the pane loads the profile once, not once per row or notice.
        QCOMPARE(requestsTo(server_, "GET", "/api/my-account").size(), 1);
        // One row takes the picture, since both would save under the same name.
        if (account == "alice") snapshot(pane.view.get(), "account-pane");

        // A contact row opens the contact editor on the pane's stack.
        pane.view->emailRow()->click();
        QCOMPARE(pane.view->stack()->pushedScreens().size(), 1);
        // The title depends on whether there is an address to change; bob has none, so his says
        // "Set".
        QCOMPARE(pane.view->stack()->topScreen()->windowTitle(), account == "alice" ? "Change Email" : "Set Email");
    }

    void signedOutPaneRequestsNothing()
    {
        Pane pane;
        pane.view->show();
        // Gives a wrongly queued load the chance to run, so that the empty request list below
        // means something.
        QCoreApplication::processEvents();
        QCOMPARE(pane.model().state().isAuthenticated(), false);
        QCOMPARE(pane.model().state().userId(), std::nullopt);
        QCOMPARE(pane.model().state().userDisplayName(), QStringLiteral("-"));
        QVERIFY(!pane.view->contactSection()->isEnabled());
        QCOMPARE(pane.view->nicknameDetail()->text(), QString());
        QCOMPARE(pane.view->emailDetail()->text(), QString());
        QVERIFY(server_.apiRequests().isEmpty());
        QCOMPARE(pane.dismissals, 0);
    }

    void nicknameSaveReachesServiceTrimmed()
    {
        signIn("alice");
        auto pane = loadedPane();
        QStringList posted;
        // Records the name of each notice posted from here on; the list is searched at the end for
        // the one that announces a changed profile.
        const auto watching = connect(&Platform::NotificationCenter::defaultCenter(), &Platform::NotificationCenter::posted,
                                      this, [&posted](const Platform::Notification& n) { posted << n.name; });
        pane->view->nicknameRow()->click();
        EditNameView* editor = pane->nicknameEditor();
        QVERIFY(editor);
        QCOMPARE(editor->field()->text(), QStringLiteral("Alice"));
        // The text still equals the stored name, so there is nothing to save.
        QVERIFY(!editor->saveButton()->isEnabled());
        QVERIFY(!editor->errorSection()->isVisible());
        snapshot(pane->view.get(), "nickname-editor");

        editor->field()->selectAll();
        QTest::keyClicks(editor->field(), "  Alicia  ");
        QVERIFY(editor->saveButton()->isEnabled());
        // The click returns with the save under way. No events run before the next checks, so the
        // reply can't arrive and end the working state too early.
        editor->saveButton()->click();
        // Working: the spinner in the button, which cannot be tapped again.
        QVERIFY(editor->model().isWorking());
        QVERIFY(editor->progress()->isVisible());
        QVERIFY(!editor->saveTitle()->isVisible());
        QVERIFY(!editor->saveButton()->isEnabled());

        QTRY_VERIFY(pane->view->stack()->pushedScreens().isEmpty());
        const QJsonArray patches = requestsTo(server_, "PATCH", "/api/my-account");
        QCOMPARE(patches.size(), 1);
        // The whole body is compared, which shows that the spaces are gone and that no other field
        // is sent along.
        QCOMPARE(patches[0]["json"].toObject(), (QJsonObject{{"name", "Alicia"}}));
        // The pane reloads and shows the new name.
        QTRY_COMPARE(pane->view->nicknameDetail()->text(), QStringLiteral("Alicia"));
        // One load when the pane was shown and one after the save.
        QCOMPARE(requestsTo(server_, "GET", "/api/my-account").size(), 2);
        QCOMPARE(pane->dismissals, 0);
        // The lambda writes to a local list, while the connection's context is the test object,
        // which lives on; left connected, a later notice would write to a list that is gone.
        disconnect(watching);
        QVERIFY(posted.contains(ZarnKit::AuthNotifications::userProfileUpdated()));
    }

    void failedSaveShowsTheErrorAndKeepsTheText()
    {
        signIn("alice");
        auto pane = loadedPane();
        EditNameView* editor = typeNickname(*pane, "Alicia");
        // Set after the profile has loaded, because the fault goes by path and would hit the load
        // as well. It is used up by one request, so the second attempt below succeeds without
        // clearing it.
        QVERIFY(server_.setApiFault("/api/my-account", 500, R"({"code":"internal","message":"Injected failure"})"));
        editor->saveButton()->click();
        QTRY_VERIFY(!editor->model().isWorking());
        QVERIFY(editor->errorSection()->isVisible());
        QVERIFY(!editor->errorLabel()->text().isEmpty());
        // The expected red is resolved from the editor's own palette, since the pane is shown with
        // the dark one.
        QCOMPARE(editor->errorLabel()->palette().color(QPalette::WindowText),
                 ZarnUI::color(ZarnUI::SystemColor::red, editor->palette()));
        QCOMPARE(editor->field()->text(), QStringLiteral("Alicia"));
        // A failed save leaves the editor open, with the typed text ready for another try.
        QCOMPARE(pane->nicknameEditor(), editor);
        snapshot(pane->view.get(), "nickname-editor-error");

        // The next attempt clears the failure first.
        editor->saveButton()->click();
        QVERIFY(!editor->errorSection()->isVisible());
        QTRY_VERIFY(pane->view->stack()->pushedScreens().isEmpty());
        QCOMPARE(server_.user("alice")["name"].toString(), QStringLiteral("Alicia"));
    }

    void saveCompletingAfterGoingBackPopsNothing()
    {
        signIn("alice");
        auto pane = loadedPane();
        EditNameView* editor = typeNickname(*pane, "Alicia");
        editor->saveButton()->click();
        // Goes back while the save is still in flight, so its completion finds the editor already
        // off the stack.
        pane->view->stack()->backButton(editor)->click();
        QVERIFY(pane->view->stack()->pushedScreens().isEmpty());
        // Another screen on the stack when the save completes.
        pane->view->phoneRow()->click();
        QWidget* phoneEditor = pane->view->stack()->topScreen();

        // The new name in the pane is the sign that the save has completed and the profile was
        // loaded again, so the stack can now be checked.
        QTRY_COMPARE(pane->view->nicknameDetail()->text(), QStringLiteral("Alicia"));
        QCOMPARE(server_.user("alice")["name"].toString(), QStringLiteral("Alicia"));
        // A completion that simply popped the top screen would have closed the phone editor here.
        QCOMPARE(pane->view->stack()->pushedScreens(), QList<QWidget*>{phoneEditor});
        QCOMPARE(pane->dismissals, 0);
    }

    void failedLoadShowsFooterAndTryAgain()
    {
        signIn("alice");
        // Set before the pane exists, so that its first load is the request that fails.
        QVERIFY(server_.setApiFault("/api/my-account", 500, R"({"code":"internal","message":"Injected failure"})"));
        Pane pane;
        pane.view->show();
        QTRY_COMPARE(pane.store().state().kind, AccountProfileStore::LoadState::Kind::error);
        QVERIFY(pane.view->contactFooter()->isVisible());
        QCOMPARE(pane.view->contactFooter()->text(), pane.store().state().message);
        QVERIFY(!pane.view->contactFooter()->text().isEmpty());
        QVERIFY(pane.view->retrySection()->isVisible());
        // Contacts can't be edited without a loaded profile, but the nickname and signing out stay
        // available.
        QVERIFY(!pane.view->contactSection()->isEnabled());
        QVERIFY(pane.view->nicknameRow()->isEnabled());
        QVERIFY(pane.view->signOutRow()->isEnabled());
        snapshot(pane.view.get(), "account-pane-error");

        pane.view->retryButton()->click();
        QTRY_VERIFY(pane.loaded());
        QVERIFY(!pane.view->retrySection()->isVisible());
        QVERIFY(pane.view->contactSection()->isEnabled());
    }

    void changeOfUserReloads()
    {
        signIn("alice");
        auto pane = loadedPane();
        signIn("bob");
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        // The subject is waited for first: loaded() may still be true for alice's profile, and
        // checking it alone could pass before the reload.
        QTRY_COMPARE(pane->store().subject(), std::optional<QString>("bob"));
        QTRY_VERIFY(pane->loaded());
        // Bob has no email, so an address here would be left over from alice.
        QCOMPARE(pane->view->emailDetail()->text(), QString());
        QCOMPARE(pane->view->phoneDetail()->text(), QStringLiteral("+15*******02"));
        QCOMPARE(pane->dismissals, 0);
    }

    void signOutRevokesAndDismissesOnce()
    {
        signIn("alice");
        auto pane = loadedPane();
        pane->view->signOutRow()->click();
        QTRY_COMPARE(pane->dismissals, 1);
        QVERIFY(!auth().isAuthenticated());
        // Waited for on its own, as the pane may be dismissed before the revocation reaches the
        // service.
        QTRY_COMPARE(server_.requestCount("revocation"), 1);
        // Another sign-out notice changes nothing.
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedOut());
        // Lets anything the second notice queued run before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(pane->dismissals, 1);
        QCOMPARE(pane->store().profile(), std::nullopt);
    }

    void deletionFlow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("withMailProgram");
        QTest::addColumn<QString>("alert");
        QTest::newRow("mail program") << kSupport << true
                                      << "A message to support has been prepared in your mail program. Send it to "
                                         "request the deletion of your account; you can also write to "
                                         "support@zarn.example. Your account will be deleted within 7 days after "
                                         "support receives it.";
        // Without a prepared message the alert has to give the account ID itself, for the user to
        // copy into a mail.
        QTest::newRow("no mail program") << kSupport << false
                                         << "No mail program could prepare the message. To request the deletion of "
                                            "your account, write to support@zarn.example and include your account "
                                            "ID: alice. Your account will be deleted within 7 days after support "
                                            "receives it.";
        // A mail program is present here, which shows that the missing address alone rules the
        // request out.
        QTest::newRow("no support address") << "" << true << "";
    }
    void deletionFlow()
    {
        QFETCH(QString, address);
        QFETCH(bool, withMailProgram);
        QFETCH(QString, alert);
        signIn("alice");
        auto pane = loadedPane(address, withMailProgram);
        const QString tag = QTest::currentDataTag();
        // Goes through the flow twice, to show that it returns to its idle stage and can start
        // again. Pictures are taken in the first round.
        for (int round = 0; round < 2; ++round) {
            pane->view->optionsButton()->click();
            QMessageBox* menu = pane->view->dialog();
            QVERIFY(menu);
            QCOMPARE(menu->windowTitle(), QStringLiteral("Account Options"));
            if (address.isEmpty()) {
                // Deletion is asked for on the website; nothing to start here.
                QCOMPARE(menu->text(), QStringLiteral("Deletion of your account is requested on the Zarn website."));
                QVERIFY(!pane->view->dialogDeleteButton());
                if (round == 0) snapshot(menu, "account-options-no-address");
                menu->buttons().first()->click();
                QVERIFY(!pane->view->dialog());
                continue;
            }
            if (round == 0) snapshot(menu, "account-options");
            pane->view->dialogDeleteButton()->click();
            // The confirmation replaces the options at once, so dialog() is read again straight
            // after the click.
            QMessageBox* confirm = pane->view->dialog();
            QVERIFY(confirm);
            QCOMPARE(confirm->windowTitle(), QStringLiteral("Delete Account"));
            QCOMPARE(confirm->text(), QStringLiteral("Delete Account"));
            QCOMPARE(confirm->informativeText(), QStringLiteral("This action cannot be undone. Your account and all associated "
                                                     "data will be permanently deleted within 7 days."));
            if (round == 0) snapshot(confirm, "delete-account");
            pane->view->dialogDeleteButton()->click();
            // Unlike the confirmation, the result is waited for, since the mail program is looked
            // up and handed the message first.
            QTRY_VERIFY(pane->view->dialog());
            QMessageBox* done = pane->view->dialog();
            QCOMPARE(done->windowTitle(), QStringLiteral("Account Deletion Request"));
            QCOMPARE(done->text(), QStringLiteral("Account Deletion Request"));
            QCOMPARE(done->informativeText(), alert);
            // The row's name becomes part of the file name: "no mail program" gives
            // "deletion-request-no-mail-program". A copy is changed, because replace() works in
            // place.
            if (round == 0) snapshot(done, "deletion-request-" + QString(tag).replace(' ', '-'));
            done->buttons().first()->click();
            QVERIFY(!pane->view->dialog());
            QCOMPARE(pane->model().deletion().stage(), AccountDeletionFlow::Stage::idle);
        }

        // One message per round, so two, and none when either the mail program or the address is
        // missing.
        QCOMPARE(pane->opener->handedOver.size(), withMailProgram && !address.isEmpty() ? 2 : 0);
        if (!pane->opener->handedOver.isEmpty()) {
            const QUrl mail = pane->opener->handedOver.first();
            QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
            QCOMPARE(mail.path(), address);
            const QUrlQuery query(mail);
            QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Account deletion request"));
            // The lines end in CR LF, the form a mailto body uses for line breaks.
            QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded),
                     QStringLiteral("Please delete my Zarn account.\r\n\r\nAccount ID: alice\r\n"));
        }
        // Nothing about the account changed.
        QVERIFY(auth().isAuthenticated());
        QCOMPARE(pane->dismissals, 0);
        // The flow prepares a message and stops there; it doesn't ask the service to delete the
        // account.
        QCOMPARE(requestsTo(server_, "DELETE", "/api/my-account").size(), 0);
    }

    void deletionMailNamesOnlyAPlainAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("formsMail");
        QTest::newRow("plain") << "help@zarn.example" << true;
        QTest::newRow("empty") << "" << false;
        // A question mark would start the link's query early and let the address add fields such
        // as a cc, so no link is formed.
        QTest::newRow("with its own query") << "help@zarn.example?cc=x@example.test" << false;
    }
    void deletionMailNamesOnlyAPlainAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, formsMail);
        // The id holds the characters that separate query items. Unescaped, "id&with=odd chars"
        // would end the body at "id" and add a third item named "with".
        const auto url = AccountDeletionFlow::deletionMailURL(address, QStringLiteral("id&with=odd chars"));
        QCOMPARE(url.has_value(), formsMail);
        if (!url) return;
        // The user id stays inside the body, whatever it holds.
        const QUrlQuery query(*url);
        QCOMPARE(query.queryItems().size(), 2);
        QVERIFY(query.queryItemValue("body", QUrl::FullyDecoded).contains("Account ID: id&with=odd chars"));
        // Spaces must be written as %20: in a mailto link a plus sign stands for itself and would
        // show up in the subject.
        QVERIFY(url->toString(QUrl::FullyEncoded).contains("subject=Account%20deletion%20request"));
    }
};

ZARN_TEST_MAIN(AccountPaneTest)
#include "tst_AccountPane.moc"

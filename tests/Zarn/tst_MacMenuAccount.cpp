// The menu's account line over an account session of the test's own, which
// posts the sign-in notifications on the real notification center.
#include "Zarn/Menu/MacMenuAccount.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Auth/AccountSession.h"
#include "ZarnKit/Auth/AuthNotifications.h"

#include "Platform/Await.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/GuardedTestMain.h"

#include <QSignalSpy>
#include <QtTest>

using Zarn::MacMenuAccount;
namespace Notifications = ZarnKit::AuthNotifications;

namespace {

using Claim = std::optional<QString>;

// Stands in for the signed-in account. Its fields are set directly and post nothing, so a test
// decides when the menu hears of a change. A claim is optional, which keeps a missing one apart
// from an empty one.
class FakeAccountSession final : public ZarnKit::AccountSession {
public:
    bool signedIn = false;
    Claim nameClaim, emailClaim, phoneClaim;

    bool isAuthenticated() const override { return signedIn; }
    Claim name() const override { return nameClaim; }
    Claim email() const override { return emailClaim; }
    Claim phoneNumber() const override { return phoneClaim; }
    QCoro::Task<> logOut() override
    {
        *this = FakeAccountSession();
        // Posted after the fields are reset, so that whoever reads the session on this
        // notification finds it signed out.
        Platform::NotificationCenter::defaultCenter().post(Notifications::userLoggedOut());
        co_return;
    }
    // Posts the update without changing a claim, which is just what
    // unchangedAccountAnnouncesNothing() needs. The co_return makes it a coroutine though it
    // awaits nothing.
    QCoro::Task<> refreshProfileSilently() override
    {
        Platform::NotificationCenter::defaultCenter().post(Notifications::userProfileUpdated());
        co_return;
    }
    void handleOpenedUrl(const QUrl&) override {}
};

}  // namespace

// The account under test reads the current session, which is shared by the whole process. So
// init() installs a fresh fake before each test, and tests build their MacMenuAccount after that.
class MacMenuAccountTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        session_ = std::make_shared<FakeAccountSession>();
        ZarnKit::AccountSession::setCurrent(session_);
    }
    // Takes the fake out again, so that the shared pointer to it does not outlive the test.
    void cleanup() { ZarnKit::AccountSession::setCurrent(nullptr); }

    void signedOutByDefault()
    {
        // Undoes what init() installed: this test is about having no session at all, not one that
        // is signed out.
        ZarnKit::AccountSession::setCurrent(nullptr);
        MacMenuAccount account;
        QVERIFY(!account.isSignedIn());
        QCOMPARE(account.displayName(), QStringLiteral("Zarn account"));
    }

    // The first claim that is present wins, in the order name, e-mail, telephone number, and the
    // fixed title comes last. Present but empty still wins: an empty name with an e-mail address
    // beside it shows "", not the address.
    void displayNameFallsBack_data()
    {
        QTest::addColumn<Claim>("name");
        QTest::addColumn<Claim>("email");
        QTest::addColumn<Claim>("phone");
        QTest::addColumn<QString>("shown");
        const Claim none;
        const Claim mail = QStringLiteral("ann@example.com");
        const Claim phone = QStringLiteral("+49 30 1234");
        QTest::newRow("name first") << Claim(QStringLiteral("Ann")) << mail << phone << "Ann";
        QTest::newRow("e-mail without a name") << none << mail << phone << "ann@example.com";
        QTest::newRow("only a telephone number") << none << none << phone << "+49 30 1234";
        QTest::newRow("no claims") << none << none << none << "Zarn account";
        QTest::newRow("empty name counts") << Claim(QString()) << mail << phone << "";
        QTest::newRow("empty e-mail counts") << none << Claim(QString()) << phone << "";
        QTest::newRow("empty telephone number counts") << none << none << Claim(QString()) << "";
    }

    void displayNameFallsBack()
    {
        QFETCH(Claim, name);
        QFETCH(Claim, email);
        QFETCH(Claim, phone);
        QFETCH(QString, shown);
        *session_ = FakeAccountSession{};
        // Filled in before the account is built. No notification is posted here, so the account
        // must read the session when it is constructed.
        session_->signedIn = true;
        session_->nameClaim = name;
        session_->emailClaim = email;
        session_->phoneClaim = phone;
        MacMenuAccount account;
        QVERIFY(account.isSignedIn());
        QCOMPARE(account.displayName(), shown);
    }

    void followsEachNotification_data()
    {
        QTest::addColumn<QString>("notification");
        QTest::newRow("userLoggedIn") << Notifications::userLoggedIn();
        QTest::newRow("userLoggedOut") << Notifications::userLoggedOut();
        QTest::newRow("userNeedRelogin") << Notifications::userNeedRelogin();
        QTest::newRow("userProfileUpdated") << Notifications::userProfileUpdated();
    }

    // Each notification runs through the same three changes, even "userLoggedIn" for a sign-out.
    // The account must take its state from the session and treat the notification as a mere hint
    // to look again.
    void followsEachNotification()
    {
        QFETCH(QString, notification);
        MacMenuAccount account;
        QSignalSpy signedIn(&account, &MacMenuAccount::isSignedInChanged);
        QSignalSpy name(&account, &MacMenuAccount::displayNameChanged);

        session_->signedIn = true;
        session_->emailClaim = QStringLiteral("ann@example.com");
        Platform::NotificationCenter::defaultCenter().post(notification);
        // Not inside the post: the poster finishes first.
        QCOMPARE(account.displayName(), QStringLiteral("Zarn account"));
        // Delivers what the post queued, without running an event loop or waiting for a time.
        QCoreApplication::sendPostedEvents();
        QVERIFY(account.isSignedIn());
        QCOMPARE(account.displayName(), QStringLiteral("ann@example.com"));
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(name.count(), 1);

        session_->nameClaim = QStringLiteral("Ann");
        Platform::NotificationCenter::defaultCenter().post(notification);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(account.displayName(), QStringLiteral("Ann"));
        // Only the name changed from the address to "Ann", so the sign-in signal stays at one
        // while the name's goes to two.
        QCOMPARE(signedIn.count(), 1);
        QCOMPARE(name.count(), 2);

        *session_ = FakeAccountSession{};
        Platform::NotificationCenter::defaultCenter().post(notification);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!account.isSignedIn());
        QCOMPARE(account.displayName(), QStringLiteral("Zarn account"));
        // Signing out changes both values, so both counts go up by one: 1 to 2 and 2 to 3.
        QCOMPARE(signedIn.count(), 2);
        QCOMPARE(name.count(), 3);
    }

    // Signals stand for changed values, not for refreshes. A notification and a direct refresh()
    // both read the same "Ann" again and must stay silent.
    void unchangedAccountAnnouncesNothing()
    {
        session_->signedIn = true;
        session_->nameClaim = QStringLiteral("Ann");
        MacMenuAccount account;
        QSignalSpy signedIn(&account, &MacMenuAccount::isSignedInChanged);
        QSignalSpy name(&account, &MacMenuAccount::displayNameChanged);
        Platform::waitFor(session_->refreshProfileSilently());
        QCoreApplication::sendPostedEvents();
        account.refresh();
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(name.count(), 0);
    }

    // The same path as in use: logOut() resets the session, then posts, and the queued refresh
    // finds nobody signed in.
    void signOutThroughTheSession()
    {
        session_->signedIn = true;
        session_->nameClaim = QStringLiteral("Ann");
        MacMenuAccount account;
        Platform::waitFor(session_->logOut());
        QCoreApplication::sendPostedEvents();
        QVERIFY(!account.isSignedIn());
        QCOMPARE(account.displayName(), QStringLiteral("Zarn account"));
    }

    // Covers two moments: a refresh still queued when the account goes, and a notification posted
    // after it has gone. There is nothing to compare; the test passes by reaching its end without
    // touching the destroyed object.
    void goneAccountIgnoresNotifications()
    {
        auto account = std::make_unique<MacMenuAccount>();
        Platform::NotificationCenter::defaultCenter().post(Notifications::userLoggedIn());
        account.reset();
        QCoreApplication::sendPostedEvents();
        Platform::NotificationCenter::defaultCenter().post(Notifications::userLoggedOut());
        QCoreApplication::sendPostedEvents();
    }

    // Asking twice for the same route must count as two requests. The fresh id is what tells the
    // second from the first.
    void signInPostsLoginEachTime()
    {
        MacMenuAccount account;
        QSignalSpy spy(&Zarn::MacSettingsRouter::shared(), &Zarn::MacSettingsRouter::requestChanged);
        account.signIn();
        // Copied before the second signIn(), which replaces the request.
        const QUuid first = Zarn::MacSettingsRouter::shared().request()->id;
        account.signIn();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(Zarn::MacSettingsRouter::shared().request()->route, ZarnKit::MacSettingsRoute::login);
        QVERIFY(Zarn::MacSettingsRouter::shared().request()->id != first);
    }

private:
    // The same object that is installed as the current session, kept by its concrete type so that
    // tests can set its fields.
    std::shared_ptr<FakeAccountSession> session_;
};

ZARN_TEST_GUILESS_MAIN(MacMenuAccountTest)
#include "tst_MacMenuAccount.moc"

// The account profile store over a loader the test answers, and the nickname
// editor's saving rule.
#include "Zarn/Account/AccountProfileStore.h"
#include "Zarn/Account/EditNameModel.h"

#include "ZarnKit/API/HTTPError.h"

#include "Platform/Cancellation.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

#include <coroutine>
#include <memory>

using namespace Zarn;
using ZarnKit::AccountIdentifier;
using ZarnKit::LogtoUserProfileResponse;
using Kind = AccountProfileStore::LoadState::Kind;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the optional must be
// declared there for the currentName column of canSave_data(). The macro specializes a Qt template
// and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Contacts left out stay std::nullopt, while passing "" gives an optional that holds an empty
// string. emptyContactCountsAsNone() depends on that difference.
LogtoUserProfileResponse profileOf(const QString& id, std::optional<QString> email = std::nullopt,
                                   std::optional<QString> phone = std::nullopt)
{
    LogtoUserProfileResponse profile;
    profile.id = id;
    profile.primaryEmail = std::move(email);
    profile.primaryPhone = std::move(phone);
    return profile;
}

// The signed-in user and the profile requests, each answered when the test
// says; an answer reaches the store before answer() returns.
class ProfileSource {
public:
    // One pending profile request, shared by the requests list, the awaiter and the suspended
    // load(). Shared ownership keeps it valid whichever of them goes first.
    struct Request {
        std::optional<LogtoUserProfileResponse> response;
        std::exception_ptr failure;
        bool answered = false;
        std::coroutine_handle<> waiter;
    };
    struct Answer {
        std::shared_ptr<Request> request;
        // A request already answered would continue without suspending. load() awaits one it has
        // just created, so there it suspends and leaves its handle in waiter for settle().
        bool await_ready() const { return request->answered; }
        void await_suspend(std::coroutine_handle<> waiter) { request->waiter = waiter; }
        void await_resume() const {}
    };

    // The store gets a callback that reads this field afresh on each call. A test therefore
    // switches or signs out the user by plain assignment, and the store receives no notice of it.
    std::optional<QString> userId;
    QList<std::shared_ptr<Request>> requests;

    // Both callbacks capture this, so the source must outlive the store. The tests declare the
    // source first, which makes the store the first to be destroyed.
    std::unique_ptr<AccountProfileStore> makeStore()
    {
        return std::make_unique<AccountProfileStore>([this] { return userId; }, [this] { return load(); });
    }

    // The response is stored before settle(), because settle() resumes the waiting coroutine on
    // the spot and that coroutine reads it straight away.
    void answer(qsizetype index, LogtoUserProfileResponse response)
    {
        requests.at(index)->response = std::move(response);
        settle(index);
    }
    template <typename E>
    void fail(qsizetype index, E error)
    {
        requests.at(index)->failure = std::make_exception_ptr(std::move(error));
        settle(index);
    }

private:
    void settle(qsizetype index)
    {
        // A copy of the pointer, not a reference into the list: the resumed code may start another
        // load, which appends to requests and can move its elements.
        const std::shared_ptr<Request> request = requests.at(index);
        request->answered = true;
        // The handle is cleared before resuming, so settling the same request again cannot resume
        // a coroutine that has already moved on. With no waiter, only the answered flag is set.
        if (request->waiter) std::exchange(request->waiter, {}).resume();
    }

    QCoro::Task<LogtoUserProfileResponse> load()
    {
        auto request = std::make_shared<Request>();
        // Appended before the first suspension, so a request's index is its place in the order of
        // load() calls, counted from 0. The tests use these indexes to answer out of order.
        requests.append(request);
        // A named awaiter: g++ 12 destroys a braced temporary operand twice.
        Answer answer{request};
        co_await answer;
        // The failure is checked first because fail() leaves response empty. Only answer() and
        // fail() lead to settle(), so without a failure the optional below holds a value.
        if (request->failure) std::rethrow_exception(request->failure);
        co_return *request->response;
    }
};

}  // namespace

class AccountStoreTest : public QObject {
    Q_OBJECT

private slots:
    void signedOutStoreRequestsNothing()
    {
        ProfileSource source;
        auto store = source.makeStore();
        QCOMPARE(store->subject(), std::nullopt);
        store->load();
        QVERIFY(source.requests.isEmpty());
        QCOMPARE(store->state().kind, Kind::idle);
        QCOMPARE(store->currentProfile(), std::nullopt);
        QVERIFY(store->verificationOptions().isEmpty());
    }

    void loadedProfileAndItsContacts()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        // Attached before load(), so it counts both changes: idle to loading, then loading to
        // loaded.
        QSignalSpy states(store.get(), &AccountProfileStore::stateChanged);
        store->load();
        QCOMPARE(store->state().kind, Kind::loading);
        source.answer(0, profileOf("u1", "a@example.test", "8613800138000"));
        QCOMPARE(store->state().kind, Kind::loaded);
        QCOMPARE(states.count(), 2);
        QCOMPARE(store->currentEmail(), std::optional<QString>("a@example.test"));
        // The email comes before the phone, and the phone gains a leading plus: "8613800138000" in
        // the profile becomes "+8613800138000" here.
        QCOMPARE(store->verificationOptions(),
                 (QList<AccountIdentifier>{AccountIdentifier::email("a@example.test"),
                                           AccountIdentifier::phone("+8613800138000")}));

        // Signing out hides the profile at once, before the store is rebound.
        source.userId.reset();
        QCOMPARE(store->currentProfile(), std::nullopt);
        // profile() still returns the stored record, while currentProfile() also takes the present
        // user into account. Only syncSubject() drops the record and returns the state to idle.
        QVERIFY(store->profile());
        store->syncSubject();
        QCOMPARE(store->profile(), std::nullopt);
        QCOMPARE(store->state().kind, Kind::idle);
    }

    void emptyContactCountsAsNone()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        store->load();
        source.answer(0, profileOf("u1", "", "15550100002"));
        QCOMPARE(store->currentEmail(), std::nullopt);
        QCOMPARE(store->verificationOptions(), QList<AccountIdentifier>{AccountIdentifier::phone("+15550100002")});
    }

    void overlappingLoadsKeepTheNewest()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        store->load();
        store->load();
        // The second load neither joins nor waits for the first; both requests are open at once.
        QCOMPARE(source.requests.size(), 2);
        source.answer(1, profileOf("u1", "new@example.test"));
        // The first answer arrives last and is dropped.
        source.answer(0, profileOf("u1", "old@example.test"));
        QCOMPARE(store->state().kind, Kind::loaded);
        QCOMPARE(store->currentEmail(), std::optional<QString>("new@example.test"));

        // Also when the first one fails late.
        store->load();
        store->load();
        // Indexes continue from the first half of the test: requests 0 and 1 are settled, so this
        // pair is 2 (older) and 3 (newer).
        source.answer(3, profileOf("u1", "newest@example.test"));
        source.fail(2, Platform::SimpleError("late failure"));
        QCOMPARE(store->state().kind, Kind::loaded);
        QCOMPARE(store->currentEmail(), std::optional<QString>("newest@example.test"));
    }

    void userChangeDuringRequestLeavesNothing()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        store->load();
        source.userId = "u2";
        // The answer matches the user who asked, but u2 is signed in by now. Without a
        // syncSubject() call, the store has to notice the change while handling this answer, and
        // it ends up bound to u2.
        source.answer(0, profileOf("u1", "a@example.test"));
        QCOMPARE(store->profile(), std::nullopt);
        QCOMPARE(store->state().kind, Kind::idle);
        QCOMPARE(store->subject(), std::optional<QString>("u2"));

        // The next load is the new user's.
        store->load();
        source.answer(1, profileOf("u2", "b@example.test"));
        QCOMPARE(store->currentEmail(), std::optional<QString>("b@example.test"));
    }

    void profileOfAnotherUserIsRefused()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        store->load();
        // This first success gives the store a profile to lose. The refusal below must clear it,
        // unlike an ordinary failure, which keeps the earlier profile.
        source.answer(0, profileOf("u1"));
        store->load();
        source.answer(1, profileOf("someone-else", "x@example.test"));
        QCOMPARE(store->profile(), std::nullopt);
        QCOMPARE(store->state(), AccountProfileStore::LoadState::error("Please verify your identity again."));
    }

    void failureKeepsTheProfile()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        store->load();
        source.answer(0, profileOf("u1", "a@example.test"));
        store->load();
        source.fail(1, Platform::SimpleError("The service is down."));
        // The text of the thrown error becomes the message of the error state, while the profile
        // from request 0 stays readable.
        QCOMPARE(store->state(), AccountProfileStore::LoadState::error("The service is down."));
        QCOMPARE(store->currentEmail(), std::optional<QString>("a@example.test"));
    }

    // A cancelled load never shows an error: `loaded` with an earlier profile,
    // `idle` without one; by a cancelled token or a cancellation error.
    void cancellationSettlesQuietly_data()
    {
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<bool>("byToken");
        QTest::newRow("token, after a success") << true << true;
        QTest::newRow("cancellation error, after a success") << true << false;
        QTest::newRow("token, first load") << false << true;
        QTest::newRow("cancellation error, first load") << false << false;
    }
    void cancellationSettlesQuietly()
    {
        QFETCH(bool, loadedBefore);
        QFETCH(bool, byToken);
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        if (loadedBefore) {
            store->load();
            source.answer(0, profileOf("u1", "a@example.test"));
        }
        const Platform::CancellationToken cancellation;
        store->load(cancellation);
        // The load under test is the last request: index 1 after an earlier success, 0 on a first
        // load.
        const qsizetype index = source.requests.size() - 1;
        if (byToken) {
            cancellation.cancel();
            // Cancelling the token does not settle the request in this source, so a valid answer
            // still arrives. Its address must not show up in currentEmail().
            source.answer(index, profileOf("u1", "ignored@example.test"));
        } else {
            source.fail(index, Platform::CancelledError());
        }
        QCOMPARE(store->state().kind, loadedBefore ? Kind::loaded : Kind::idle);
        QCOMPARE(store->currentEmail(), loadedBefore ? std::optional<QString>("a@example.test") : std::nullopt);
    }

    void releasedStoreTakesNothing()
    {
        ProfileSource source;
        source.userId = "u1";
        auto store = source.makeStore();
        store->load();
        store.reset();
        // The source still holds the request after the store is gone. Answering it must neither
        // reach the released store nor start another request.
        source.answer(0, profileOf("u1"));
        QCOMPARE(source.requests.size(), 1);
    }

    void canSave_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("currentName");
        QTest::addColumn<bool>("canSave");
        // Typed variables, because a row's values must match the column type exactly; a bare
        // string literal would not be taken as std::optional<QString>.
        const std::optional<QString> alice("Alice");
        const std::optional<QString> none;
        QTest::newRow("unchanged") << "Alice" << alice << false;
        QTest::newRow("unchanged, padded with spaces") << "  Alice  " << alice << false;
        QTest::newRow("unchanged, line breaks around") << "\nAlice\t\n" << alice << false;
        // The comparison is case-sensitive, so changing only the case counts as a new name.
        QTest::newRow("another letter case") << "alice" << alice << true;
        QTest::newRow("changed") << "Alicia" << alice << true;
        QTest::newRow("empty") << "" << alice << false;
        QTest::newRow("blank") << " \t\n " << alice << false;
        QTest::newRow("ideographic space only") << QString::fromUtf8("\u3000") << alice << false;
        QTest::newRow("no name yet, empty") << "" << none << false;
        QTest::newRow("no name yet, blank") << "   " << none << false;
        // The input is trimmed first: " a " becomes "a", which is not empty and differs from
        // having no name, so it can be saved.
        QTest::newRow("no name yet, one letter") << " a " << none << true;
        // The current name is not trimmed: its trimmed form differs from it.
        QTest::newRow("current name with spaces") << "Bob" << std::optional<QString>(" Bob ") << true;
    }
    void canSave()
    {
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, currentName);
        QFETCH(bool, canSave);
        QCOMPARE(canSaveNickname(input, currentName), canSave);
    }
};

// The class is defined in a .cpp file, so its generated meta-object code has to be included below
// for the private slots to be found and run as tests.
ZARN_TEST_GUILESS_MAIN(AccountStoreTest)
#include "tst_AccountStore.moc"

// Contact identifiers, their validators and phone helpers, the removal rule,
// the account notification names and the WeChat hand-off records.
#include "ZarnKit/Auth/AccountContactPolicy.h"
#include "ZarnKit/Auth/AccountContactRemovalError.h"
#include "ZarnKit/Auth/AccountIdentifier.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/ContactValidators.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/UnavailableWeChatNativeDriver.h"
#include "ZarnKit/Auth/WeChatNativeAuthorizationOwner.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace ZarnKit;

// Declares the column types to Qt's meta-type system, which QTest::addColumn and QFETCH use to
// store a table's cells. The declarations stand at global scope and ahead of the tables that use
// them. A QFETCH that names another type than its addColumn still compiles and fails only when the
// test runs.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ZarnKit::AccountIdentifier)
Q_DECLARE_METATYPE(std::optional<ZarnKit::AuthError::Case>)

namespace {

// An optional without a value, which the tables keep apart from an empty string. It has the full
// optional type because the type streamed into a row must match the column's.
const std::optional<QString> absent;

}  // namespace

// Qt Test calls each slot ending in _data first, then runs the slot of the same name once per row.
// Values are streamed in the order of the addColumn calls. The class has no fields, so no row
// depends on an earlier one.
class AccountContactsTest : public QObject {
    Q_OBJECT

private slots:
    void emailValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "someone@example.com" << true;
        // White space around the address, a line break included, is ignored; white space inside it
        // is not, as the later rows show.
        QTest::newRow("surrounding spaces and line break") << "  someone@example.com \n" << true;
        QTest::newRow("plus and dots in the local part") << "first.last+tag@mail.example.cn" << true;
        QTest::newRow("no dot in the domain") << "someone@localhost" << false;
        // The last label needs more than one letter: "c" fails here, while "cn" passes above.
        QTest::newRow("one-letter top-level label") << "someone@example.c" << false;
        QTest::newRow("space inside") << "some one@example.com" << false;
        // The whole text has to be one address. A check that matched line by line would accept
        // this row.
        QTest::newRow("two addresses on two lines") << "a@example.com\nb@example.com" << false;
        // The first letter is the full-width form of "s", a different character from the ASCII
        // one, and it is not folded to ASCII.
        QTest::newRow("full-width letter") << "ｓomeone@example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidEmail(text), valid);
    }

    void phoneValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("mainland mobile") << "+8613800138000" << true;
        QTest::newRow("surrounding spaces") << " +8613800138000\t" << true;
        // The next rows fix the length: two digits after the plus is the least and fifteen the
        // most, so one and sixteen both fail.
        QTest::newRow("shortest") << "+12" << true;
        QTest::newRow("fifteen digits") << "+123456789012345" << true;
        QTest::newRow("sixteen digits") << "+1234567890123456" << false;
        QTest::newRow("one digit") << "+1" << false;
        QTest::newRow("without plus") << "8613800138000" << false;
        QTest::newRow("zero after plus") << "+0123456789" << false;
        QTest::newRow("space inside") << "+86 13800138000" << false;
        // Every Unicode decimal digit counts as a digit after the first one.
        QTest::newRow("full-width digits") << "+1３８００１３８０００" << true;
        QTest::newRow("Arabic-Indic digits") << "+1٢٣٤٥" << true;
        // The first digit is held to a stricter rule than the rest: it must be ASCII 1 to 9. The
        // full-width 1 fails here, though full-width digits pass in later places.
        QTest::newRow("full-width first digit") << "+１38" << false;
        // Numerals that are not decimal digits do not.
        QTest::newRow("CJK numerals") << "+1一二三" << false;
    }
    void phoneValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidPhoneNumber(text), valid);
    }

    void identifierValidation_data()
    {
        QTest::addColumn<AccountIdentifier>("identifier");
        QTest::addColumn<std::optional<AuthError::Case>>("failure");
        // No value means that validate() is expected to return without throwing.
        const std::optional<AuthError::Case> none;
        QTest::newRow("e-mail") << AccountIdentifier::email(" someone@example.com ") << none;
        QTest::newRow("bad e-mail") << AccountIdentifier::email("someone@localhost")
                                    << std::optional(AuthError::Case::invalidEmail);
        // The kind given at construction picks the check. A valid phone number held as an e-mail
        // fails as invalidEmail and is not reclassified by its content.
        QTest::newRow("number as e-mail") << AccountIdentifier::email("+8613800138000")
                                          << std::optional(AuthError::Case::invalidEmail);
        QTest::newRow("international number") << AccountIdentifier::phone("+8613800138000") << none;
        // Validation does not supply a missing country code, so a national number has to be
        // normalized and prefixed beforehand.
        QTest::newRow("national number without country code")
            << AccountIdentifier::phone("13800138000") << std::optional(AuthError::Case::invalidPhoneNumber);
        QTest::newRow("address as phone") << AccountIdentifier::phone("someone@example.com")
                                          << std::optional(AuthError::Case::invalidPhoneNumber);
    }
    void identifierValidation()
    {
        QFETCH(AccountIdentifier, identifier);
        QFETCH(std::optional<AuthError::Case>, failure);
        // Stays empty when validate() returns normally, so the one comparison below covers both
        // the accepted and the refused rows. It also catches a refusal with the wrong case.
        std::optional<AuthError::Case> thrown;
        try {
            identifier.validate();
        } catch (const AuthError& error) {
            thrown = error.kind();
        }
        QCOMPARE(thrown, failure);
    }

    void identifierEquality()
    {
        QCOMPARE(AccountIdentifier::email("a@example.com"), AccountIdentifier::email("a@example.com"));
        // The kind is part of the identity: equal text under different kinds is not equal.
        QVERIFY(AccountIdentifier::email("+12") != AccountIdentifier::phone("+12"));
        QVERIFY(AccountIdentifier::phone("+12") != AccountIdentifier::phone("+13"));
        // Three entries, of which the two phone identifiers are equal, leave two. This holds only
        // while the hash agrees with equality.
        const QSet<AccountIdentifier> set{AccountIdentifier::email("+12"), AccountIdentifier::phone("+12"),
                                          AccountIdentifier::phone("+12")};
        QCOMPARE(set.size(), 2);
    }

    void mainlandChinaNormalizer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("national");
        // Always gives an optional with a value, so digits("") expects an empty string and not
        // absent.
        const auto digits = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
        QTest::newRow("plus, 86, hyphens") << "+86-138-0013-8000" << digits("13800138000");
        QTest::newRow("86 without plus") << "8613800138000" << digits("13800138000");
        QTest::newRow("national number alone") << "13800138000" << digits("13800138000");
        QTest::newRow("plus, space, 86, spaced number") << "+ 86 138 0013 8000" << digits("13800138000");
        // Once a plus is present, the digits after it must begin with 86; any other country code
        // gives no result.
        QTest::newRow("another country code") << "+1 415 555 0100" << absent;
        QTest::newRow("parenthesis before the plus") << "(+86)13800138000" << digits("13800138000");
        // Dropping 86 leaves ten digits, which are returned as they are: the result is not checked
        // for the eleven digits of a mobile number.
        QTest::newRow("twelve digits with 86") << "861234567890" << digits("1234567890");
        // Without a plus, a short number keeps its leading 86, since it may be part of a number
        // still being typed. These rows place the limit somewhere above seven and at most at
        // twelve digits.
        QTest::newRow("seven digits with 86") << "8612345" << digits("8612345");
        // Only the first eleven digits are kept, so the trailing 12 is cut off.
        QTest::newRow("thirteen digits without 86") << "1380013800012" << digits("13800138000");
        // Without a plus, input that holds no digits gives an empty string; the rows with a plus
        // and no 86 give absent instead.
        QTest::newRow("letters only") << "call me" << digits("");
        QTest::newRow("empty") << "" << digits("");
        QTest::newRow("lone plus") << "+" << absent;
        // The plus counts wherever it stands, even after letters.
        QTest::newRow("letters and plus") << "ab+c" << absent;
        // Digits are kept in the script they were typed in, not turned into ASCII.
        QTest::newRow("full-width digits") << "１３８ ００１３ ８０００" << digits("１３８００１３８０００");
        // Numeric by ICU's numeric type, not by QChar::isNumber.
        QTest::newRow("CJK numerals") << "一三八-零零" << digits("一三八零零");
        // Full-width 86 is not taken for the country code. All twelve digits therefore count as
        // the number, and the cut to eleven drops the last one.
        QTest::newRow("twelve full-width digits, no leading 86")
            << "８６１２３４５６７８９０" << digits("８６１２３４５６７８９");
    }
    void mainlandChinaNormalizer()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, national);
        QCOMPARE(normalizedMainlandChinaPhoneInput(typed), national);
    }

    void phoneFormatter_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The text is trimmed first, and a plus is added only if everything left is numeric.
        QTest::newRow("digits with spaces around") << "  8613800138000 " << "+8613800138000";
        QTest::newRow("already international") << "+86 138 0013 8000" << "+86 138 0013 8000";
        // The hyphens make the text more than digits, so it is trimmed but gets no plus.
        QTest::newRow("hyphens") << " 138-0013-8000 " << "138-0013-8000";
        QTest::newRow("empty") << "" << "";
        // Blank text trims to nothing and must not become a lone plus.
        QTest::newRow("blank") << " \n " << "";
        QTest::newRow("full-width digits") << "８６１３８" << "+８６１３８";
        // CJK numerals count as numeric here although isValidPhoneNumber refuses them, so a
        // formatted number is not necessarily a valid one.
        QTest::newRow("CJK numerals") << "一二三" << "+一二三";
        QTest::newRow("letters") << "unknown" << "unknown";
    }
    void phoneFormatter()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(formattedPhoneNumber(stored), shown);
    }

    void contactRemoval_data()
    {
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<std::optional<QString>>("phone");
        QTest::addColumn<bool>("allowed");
        const std::optional<QString> email(QStringLiteral("someone@example.com"));
        const std::optional<QString> phone(QStringLiteral("+8613800138000"));
        QTest::newRow("both") << email << phone << true;
        QTest::newRow("e-mail only") << email << absent << false;
        QTest::newRow("phone only") << absent << phone << false;
        QTest::newRow("neither") << absent << absent << false;
        // A contact of white space alone counts as missing, so it cannot be the one that remains.
        QTest::newRow("blank e-mail") << std::optional<QString>("   ") << phone << false;
        QTest::newRow("empty phone") << email << std::optional<QString>("") << false;
        // The Unicode line separator U+2028 counts as white space too.
        QTest::newRow("phone of line breaks") << email << std::optional<QString>("\n\t\u2028") << false;
    }
    void contactRemoval()
    {
        QFETCH(std::optional<QString>, email);
        QFETCH(std::optional<QString>, phone);
        QFETCH(bool, allowed);
        // Removal needs both contacts to be present, whichever is to go. With only an e-mail, for
        // instance, removing the phone is refused as well.
        QCOMPARE(AccountContactPolicy::canRemove(AccountContactKind::email, email, phone), allowed);
        QCOMPARE(AccountContactPolicy::canRemove(AccountContactKind::phone, email, phone), allowed);
    }

    void notificationNames()
    {
        // The names are compared as literal text, so a changed string fails here even if the
        // accessor keeps its name.
        QCOMPARE(AuthNotifications::userLoggedIn(), QStringLiteral("userLoggedIn"));
        QCOMPARE(AuthNotifications::userLoggedOut(), QStringLiteral("userLoggedOut"));
        QCOMPARE(AuthNotifications::userNeedRelogin(), QStringLiteral("userNeedRelogin"));
        QCOMPARE(AuthNotifications::userProfileUpdated(), QStringLiteral("userProfileUpdated"));
        QCOMPARE(AccountContactRemovalError::lastContactRequired().describe(), QStringLiteral("lastContactRequired"));
    }

    void registrationErrorTexts_data()
    {
        // The case travels as an int, which needs no meta-type declaration, and is cast back in
        // the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using Case = NewWeChatRegistrationError::Case;
        QTest::newRow("weChatUnavailable") << int(Case::weChatUnavailable) << "Install WeChat to continue.";
        QTest::newRow("closed") << int(Case::closed) << "This registration session has ended. Please start again.";
        QTest::newRow("operationInProgress") << int(Case::operationInProgress)
                                             << "Please wait for the current request to finish.";
        QTest::newRow("verificationCodeRequired") << int(Case::verificationCodeRequired)
                                                  << "Request a verification code first.";
        QTest::newRow("verificationRequired") << int(Case::verificationRequired)
                                              << "Verify your WeChat account again to continue.";
        QTest::newRow("completionPending") << int(Case::completionPending)
                                           << "Finish creating your account before requesting another code.";
    }
    void registrationErrorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        const NewWeChatRegistrationError error(static_cast<NewWeChatRegistrationError::Case>(kind));
        QCOMPARE(error.localizedDescription(), text);
        // The row's name doubles as the expected describe() text, so each row must be spelled
        // exactly like its case.
        QCOMPARE(error.describe(), QString::fromUtf8(QTest::currentDataTag()));
    }

    void weChatHandOffIsUnavailableHere()
    {
        WeChatNativeAuthorizationOwner owner(std::make_unique<UnavailableWeChatNativeDriver>());
        QVERIFY(!owner.driver().isWeChatInstalled());
        QVERIFY(!owner.driver().handleOpenUrl(QUrl("wechat-app://oauth?code=1&state=s")));
        try {
            owner.driver().sendAuthorizationRequest(QStringLiteral("state"));
            // Reached only if the request returns without throwing; QFAIL then records the failure
            // and leaves the test.
            QFAIL("the hand-off was accepted");
        } catch (const NewWeChatRegistrationError& error) {
            QCOMPARE(error, NewWeChatRegistrationError::weChatUnavailable());
        }
        // A refused request must leave no pending authorization behind.
        QVERIFY(!owner.pending());
    }

    void releasedOwnerDropsDriverAndPendingWithoutCompleting()
    {
        // Counts its living instances in the caller's variable, which shows when the owner
        // destroys its driver.
        struct CountingDriver : UnavailableWeChatNativeDriver {
            explicit CountingDriver(int& alive) : alive_(alive) { ++alive_; }
            ~CountingDriver() override { --alive_; }
            int& alive_;
        };
        // Both counters are declared outside the inner block because the driver and the completion
        // hold references to them until the owner is gone.
        int alive = 0;
        int completions = 0;
        {
            WeChatNativeAuthorizationOwner owner(std::make_unique<CountingDriver>(alive));
            // Sets the pending record directly through the returned reference, so no request has
            // to be sent, which this driver would refuse.
            owner.pending() = WeChatNativeAuthorizationOwner::PendingAuthorization{
                QUuid::createUuid(), QStringLiteral("native"), QStringLiteral("logto"),
                QUrl("zarn://callback/wechat"), [&](const WeChatAuthorizationResult&) { ++completions; }};
            QCOMPARE(alive, 1);
        }
        QCOMPARE(alive, 0);
        // Destroying the owner drops the completion without calling it, so code that waits for a
        // result hears nothing once its owner is released.
        QCOMPARE(completions, 0);
    }
};

ZARN_TEST_GUILESS_MAIN(AccountContactsTest)
#include "tst_AccountContacts.moc"

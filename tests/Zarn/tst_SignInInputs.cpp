/*
 * Checks the logic behind the sign-in fields without any window: cleaning typed phone numbers and
 * codes, searching and choosing a country, listing the other providers, and entering and resending
 * a verification code. The cleaning and filter tests are driven by tables. The code tests hand
 * VerificationCodeModel a fake timer that moves only when fire() is called, so a minute's
 * countdown runs at once. The model takes ownership of that timer, and a test that needs it keeps
 * a reference obtained before the move, which is good only while the model lives. Where sending
 * has to take time, a Gate holds the resend coroutine until the test lets it go on.
 */
#include "FakeCountdownTimer.h"

#include "Zarn/Login/Country.h"
#include "Zarn/Login/CountryCodeSelectionModel.h"
#include "Zarn/Login/InputSanitizers.h"
#include "Zarn/Login/LoginPhoneInputModel.h"
#include "Zarn/Login/LoginProvider.h"
#include "Zarn/Login/VerificationCodeModel.h"

#include "Platform/Cancellation.h"
#include "Platform/Error.h"

#include "tests/support/GuardedTestMain.h"

#include <QCoroSignal>
#include <QtTest>

using Zarn::Country;
using Zarn::VerificationCodeModel;

namespace {

// Opens once, for a resend that waits.
class Gate : public QObject {
    Q_OBJECT
public:
    // Lets the waiting resend go on and waits until it has ended.
    bool open(VerificationCodeModel& model)
    {
        // The spy must exist before opened() is emitted, because the emit can run the resend to
        // its end before it returns.
        QSignalSpy ended(&model, &VerificationCodeModel::isResendingChanged);
        emit opened();
        // If the change has already been recorded, waiting for another one would only time out, so
        // the list is looked at first. False means the resend did not end in time.
        return !ended.isEmpty() || ended.wait();
    }
signals:
    void opened();
};

// Comparing plain names keeps failure messages readable. The order is kept, so the tests check
// that as well.
QStringList names(const QList<Country>& countries)
{
    QStringList result;
    for (const Country& country : countries) result.append(country.name);
    return result;
}

}  // namespace

class SignInInputsTest : public QObject {
    Q_OBJECT

private slots:
    void sanitizesPhoneInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");  // empty: the field keeps what was typed
        const QString national = QStringLiteral("13800138000");
        // The digits are 8613800138000, thirteen of them. Dropping the leading 86 leaves the
        // eleven of a national number.
        QTest::newRow("pasted with +86 and dashes") << "+86 138-0013-8000" << national;
        QTest::newRow("+86 prefix") << "+8613800138000" << national;
        QTest::newRow("bare 86 prefix") << "8613800138000" << national;
        QTest::newRow("spaces") << "138 0013 8000" << national;
        QTest::newRow("brackets") << "(138)0013-8000" << national;
        QTest::newRow("letters leaving eleven digits") << "138a0013b8000" << national;
        QTest::newRow("ten plain digits") << "1380013800" << QString();
        QTest::newRow("eleven plain digits") << national << QString();
        // Twelve digits that do not begin with 86 are left alone; they are not cut down to eleven.
        QTest::newRow("twelfth digit not after 86") << "138001380001" << QString();
        // Without its 86 this would have only ten digits, so the prefix is not taken for a calling
        // code.
        QTest::newRow("bare 86 before ten digits") << "861380013800" << QString();
        // This also contains exactly eleven digits, 14155550100. Counting digits is not enough: a
        // number with another calling code keeps its text, spaces included.
        QTest::newRow("other country") << "+1 415 555 0100" << QString();
        QTest::newRow("letters among few digits") << "12a34" << QString();
        // Eleven digits in all, but only nine after the +86. The count has to be made without the
        // prefix, or the field would rewrite the number while it is still being typed.
        QTest::newRow("typing +86, not complete") << "+86138001380" << QString();
        QTest::newRow("typing +86, eleventh digit") << "+8613800138000" << national;
        QTest::newRow("full-width digits typed") << QStringLiteral("１３８００１３８０００") << QString();
        // The prefix and the space go, but the digits stay full-width; cleaning does not convert
        // them.
        QTest::newRow("full-width digits pasted") << QStringLiteral("+86 １３８００１３８０００")
                                                  << QStringLiteral("１３８００１３８０００");
    }
    void sanitizesPhoneInput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // The function returns no value when the text should stay, and value_or turns that into
        // the empty string the table uses.
        QCOMPARE(Zarn::sanitizedPhoneInput(typed).value_or(QString()), expected);

        // The field shows the result, and cleaning it again changes nothing.
        Zarn::LoginPhoneInputModel field;
        QSignalSpy changes(&field, &Zarn::LoginPhoneInputModel::phoneNumberChanged);
        field.setPhoneNumber(typed);
        QCOMPARE(field.phoneNumber(), expected.isEmpty() ? typed : expected);
        // One signal also when the text was rewritten: listeners see the cleaned number and not
        // the raw one before it.
        QCOMPARE(changes.count(), 1);
        QVERIFY(!Zarn::sanitizedPhoneInput(field.phoneNumber()) || field.phoneNumber() != typed);
    }

    void sanitizesVerificationCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed in") << "1a2 3-456" << "123456";
        // Digits beyond the sixth are cut off, while a shorter code passes as it is.
        QTest::newRow("ten digits") << "1234567890" << "123456";
        QTest::newRow("four digits") << "1234" << "1234";
        QTest::newRow("full-width, unconverted") << QStringLiteral("１２３４５６７") << QStringLiteral("１２３４５６");
        // The filter keeps number characters in a wide sense, not just 0 to 9: a fraction, a
        // Chinese numeral and an Arabic-Indic digit all stay.
        QTest::newRow("other numeric characters") << QStringLiteral("½一2٣") << QStringLiteral("½一2٣");
        QTest::newRow("none") << "abc -" << "";
    }
    void sanitizesVerificationCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(Zarn::sanitizedVerificationCode(typed), expected);
    }

    void listsCountries()
    {
        const QList<Country>& all = Country::all();
        QCOMPARE(all.size(), 9);
        // The default country heads the list, and the other tests rely on fixed places in it, such
        // as index 2 for Japan.
        QCOMPARE(all.first(), Country::defaultCountry());
        QCOMPARE(Country::defaultCountry(), (Country{"CN", "China", "+86", QStringLiteral("🇨🇳")}));
        QCOMPARE(all.last().flag, QStringLiteral("🇷🇺"));
        QCOMPARE(all.at(4).dialCode, QStringLiteral("+44"));
    }

    void filtersCountries_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = names(Country::all());
        QTest::newRow("empty") << "" << all;
        QTest::newRow("united") << "united" << QStringList{"United States", "United Kingdom"};
        QTest::newRow("UNITED") << "UNITED" << QStringList{"United States", "United Kingdom"};
        // The match ignores case and looks inside the text: "us" is the code of the United States
        // and also sits in the name "Russia".
        QTest::newRow("us: code and name") << "us" << QStringList{"United States", "Russia"};
        // Calling codes are searched too: +86, +81 and +82 contain an 8. Results keep the order of
        // the full list.
        QTest::newRow("8 in calling codes") << "8" << QStringList{"China", "Japan", "South Korea"};
        QTest::newRow("+4") << "+4" << QStringList{"United Kingdom", "Germany"};
        QTest::newRow("+ alone") << "+" << all;
        QTest::newRow("cn by code") << "cn" << QStringList{"China"};
        // The search text is not trimmed, so one space finds the names made of two words, and two
        // spaces find none.
        QTest::newRow("one space") << " " << QStringList{"United States", "South Korea", "United Kingdom"};
        QTest::newRow("two spaces") << "  " << QStringList{};
        QTest::newRow("flag") << QStringLiteral("🇨🇳") << QStringList{};
    }
    void filtersCountries()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        Zarn::CountryCodeSelectionModel picker;
        picker.setSearchText(search);
        QCOMPARE(names(picker.filteredCountries()), expected);
    }

    void choosesCountry()
    {
        Zarn::CountryCodeSelectionModel picker;
        // Two signals are watched because they mean different things: countryChosen reports each
        // choice, selectedCountryChanged only a different selection.
        QSignalSpy chosen(&picker, &Zarn::CountryCodeSelectionModel::countryChosen);
        QSignalSpy changed(&picker, &Zarn::CountryCodeSelectionModel::selectedCountryChanged);
        const Country& japan = Country::all().at(2);

        // Choosing the selected country still tells the host.
        picker.choose(Country::defaultCountry());
        QCOMPARE(chosen.count(), 1);
        // The picker starts on the default country, so choosing it again alters nothing even
        // though the host is told.
        QCOMPARE(changed.count(), 0);

        picker.choose(japan);
        QCOMPARE(picker.selectedCountry(), japan);
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(changed.count(), 1);

        // The checkmark goes by id alone.
        Country renamed = japan;
        // The copy keeps Japan's id and gets another name, so it still counts as the selected one.
        renamed.name = QStringLiteral("Nippon");
        QVERIFY(picker.isSelected(renamed));
        QVERIFY(!picker.isSelected(Country::defaultCountry()));
    }

    void offersOtherProviders()
    {
        using Zarn::LoginProvider;
        const QList<LoginProvider> both{LoginProvider::email, LoginProvider::phone};
        // The provider in use is left out and the rest are offered. If it is the only one, or the
        // list is empty, nothing remains.
        QCOMPARE(Zarn::otherProviders(LoginProvider::email, both), QList<LoginProvider>{LoginProvider::phone});
        QCOMPARE(Zarn::otherProviders(LoginProvider::phone, both), QList<LoginProvider>{LoginProvider::email});
        QVERIFY(Zarn::otherProviders(LoginProvider::email, {LoginProvider::email}).isEmpty());
        QVERIFY(Zarn::otherProviders(LoginProvider::email, {}).isEmpty());
    }

    void submitsCompleteCodes()
    {
        QStringList submitted;
        VerificationCodeModel model(QStringLiteral("someone@example.com"),
                                    {.onSubmit = [&](const QString& code) { submitted.append(code); }},
                                    std::make_unique<FakeCountdownTimer>());
        // The name before the @ is masked down to its first and last letter: "someone" has seven
        // letters, so five become stars.
        QCOMPARE(model.message(), QStringLiteral("The code has been sent to s*****e@example.com"));

        QString typed;
        // The text grows by one character per call, as a field reports it while someone types. The
        // letter, space and dash reach inputText but not the code.
        for (QChar c : QStringLiteral("1a2 3-45")) model.setInputText(typed += c);
        QCOMPARE(model.code(), QStringLiteral("12345"));
        QVERIFY(submitted.isEmpty());
        model.setInputText(typed += QLatin1Char('6'));
        // The sixth digit submits by itself; no further call is needed.
        QCOMPARE(submitted, QStringList{"123456"});

        // A seventh digit changes nothing and submits nothing.
        model.setInputText(typed + QLatin1Char('7'));
        QCOMPARE(model.code(), QStringLiteral("123456"));
        // The raw text does take the seventh digit, but the code cut to six is the same as before,
        // and an unchanged code is not submitted again.
        QCOMPARE(model.inputText(), QStringLiteral("1a2 3-4567"));
        QCOMPARE(submitted.size(), 1);

        // While the code is checked the field takes nothing.
        model.setSubmitting(true);
        model.setInputText(QStringLiteral("999999"));
        QCOMPARE(model.inputText(), QStringLiteral("1a2 3-4567"));
        QVERIFY(!model.isCodeEntryEnabled());
        model.setSubmitting(false);
        // The end of the check must not send the code that is still in the field a second time.
        QCOMPARE(submitted.size(), 1);

        // Deleting a digit and typing one again submits again.
        model.setInputText(QStringLiteral("1a2 3-45"));
        model.setInputText(QStringLiteral("1a2 3-459"));
        QCOMPARE(submitted, (QStringList{"123456", "123459"}));

        // Pasted full-width digits are submitted as they are.
        model.setInputText(QString());
        // The field was emptied first, so this is a fresh entry. Only the first six of the ten
        // digits form the code.
        model.setInputText(QStringLiteral("１２３４５６７８９０"));
        QCOMPARE(submitted.last(), QStringLiteral("１２３４５６"));
        QCOMPARE(submitted.size(), 3);
    }

    void countsDownBeforeResend()
    {
        auto owned = std::make_unique<FakeCountdownTimer>();
        // The reference is taken before the pointer moves into the model, as "owned" is empty
        // afterwards.
        FakeCountdownTimer& clock = *owned;
        int sent = 0;
        VerificationCodeModel model(QStringLiteral("13800138000"),
                                    {.resend = [&]() -> QCoro::Task<> {
                                         ++sent;
                                         // This coroutine never suspends, so a resend is finished
                                         // when resendCode() returns and the results can be
                                         // checked on the next line.
                                         co_return;
                                     }},
                                    std::move(owned));
        model.startCountdown();
        // The title is recorded once before the first tick and once after each of the 60 ticks,
        // which makes 61 entries: index 0 shows 60s, index 59 shows 1s and the last one has no
        // number.
        QStringList titles{model.resendTitle()};
        for (int second = 0; second < 60; ++second) {
            QVERIFY(!model.isResendEnabled());
            clock.fire();
            titles.append(model.resendTitle());
        }
        QCOMPARE(titles.first(), QStringLiteral("Resend code (60s)"));
        QCOMPARE(titles.at(59), QStringLiteral("Resend code (1s)"));
        QCOMPARE(titles.last(), QStringLiteral("Resend code"));
        QCOMPARE(titles.size(), 61);
        QVERIFY(model.isResendEnabled());

        // Verifying takes over the control, also at zero.
        model.setSubmitting(true);
        QCOMPARE(model.resendTitle(), QStringLiteral("Verifying..."));
        QVERIFY(!model.isResendEnabled());
        // The call itself is refused while a code is being checked, not just the button, so
        // nothing is sent.
        model.resendCode();
        QCOMPARE(sent, 0);
        model.setSubmitting(false);

        // A resend in the second the count reached zero keeps the one timer:
        // the next second reads 59.
        QVERIFY(clock.isActive());
        model.resendCode();
        QCOMPARE(sent, 1);
        QCOMPARE(model.timer(), 60);
        clock.fire();
        QCOMPARE(model.timer(), 59);
        // The count went back to 60 without starting the timer again. A second start would show up
        // here as 2.
        QCOMPARE(clock.starts, 1);

        // Long after the end the timer has stopped; a resend starts it again.
        clock.fire(60);
        QCOMPARE(model.timer(), 0);
        clock.fire();
        QVERIFY(!clock.isActive());
        model.resendCode();
        QCOMPARE(sent, 2);
        QCOMPARE(model.resendTitle(), QStringLiteral("Resend code (60s)"));
        clock.fire();
        QCOMPARE(model.timer(), 59);
        QCOMPARE(clock.starts, 2);
    }

    void resendWaitsForTheOwner()
    {
        auto owned = std::make_unique<FakeCountdownTimer>();
        FakeCountdownTimer& clock = *owned;
        // The gate and the flags are declared before the model, since the resend coroutine refers
        // to them.
        Gate gate;
        bool fail = false;
        int sent = 0;
        VerificationCodeModel model(QStringLiteral("13800138000"),
                                    {.resend = [&]() -> QCoro::Task<> {
                                         ++sent;
                                         co_await qCoro(&gate, &Gate::opened);
                                         // The flag is read only after the gate opens, so the
                                         // failure reaches the model later and not during
                                         // resendCode().
                                         if (fail) throw Platform::SimpleError(QStringLiteral("The code could not be sent."));
                                     }},
                                    std::move(owned));
        model.startCountdown();
        // Sixty ticks reach zero and one more goes past it, so the resend below begins with the
        // control enabled.
        clock.fire(61);

        // While the owner sends, the control is disabled and does not count.
        fail = true;
        model.resendCode();
        // resendCode() returns when the coroutine first waits, so the state in the middle of
        // sending can be checked here.
        QVERIFY(model.isResending());
        QVERIFY(!model.isResendEnabled());
        QCOMPARE(model.resendTitle(), QStringLiteral("Resend code"));
        // A second press during the wait is ignored; the number of sends stays at 1.
        model.resendCode();
        QCOMPARE(sent, 1);

        // A failure leaves "Resend code" and shows the owner's error.
        QVERIFY(gate.open(model));
        QVERIFY(!model.isResending());
        // The countdown is not restarted by a failed send, so the user can try again straight
        // away.
        QCOMPARE(model.timer(), 0);
        QCOMPARE(model.resendTitle(), QStringLiteral("Resend code"));
        QVERIFY(model.isResendEnabled());
        QCOMPARE(model.resendErrorMessage(), QStringLiteral("The code could not be sent."));

        // The next try clears it and, when it works, counts down again.
        fail = false;
        model.resendCode();
        // The old message goes as soon as the new try begins, before its outcome is known.
        QCOMPARE(model.resendErrorMessage(), QString());
        QVERIFY(gate.open(model));
        // The count returns to 60 only once the send has succeeded, and the timer that had run out
        // is started again.
        QCOMPARE(model.timer(), 60);
        QVERIFY(clock.isActive());
    }

    void resendCancelledOrMissing()
    {
        auto owned = std::make_unique<FakeCountdownTimer>();
        FakeCountdownTimer& clock = *owned;
        VerificationCodeModel cancelled(QStringLiteral("13800138000"),
                                        {.resend = []() -> QCoro::Task<> {
                                             throw Platform::CancelledError();
                                             // Never reached, but its presence makes the lambda a
                                             // coroutine. The exception is then kept in the task
                                             // and thrown where the task is awaited, not out of
                                             // the call itself.
                                             co_return;
                                         }},
                                        std::move(owned));
        cancelled.startCountdown();
        clock.fire(61);
        cancelled.resendCode();
        // A cancelled send is not an error to show: there is no message and no new countdown, and
        // the control can be used again.
        QCOMPARE(cancelled.resendErrorMessage(), QString());
        QCOMPARE(cancelled.timer(), 0);
        QVERIFY(cancelled.isResendEnabled());

        // Nothing to send a code with: the control stays off.
        auto idle = std::make_unique<FakeCountdownTimer>();
        FakeCountdownTimer& idleClock = *idle;
        VerificationCodeModel withoutResend(QStringLiteral("13800138000"), {}, std::move(idle));
        withoutResend.startCountdown();
        idleClock.fire(61);
        QCOMPARE(withoutResend.resendTitle(), QStringLiteral("Resend code"));
        // The count has ended and the title says so, but without a resend action the control must
        // not look usable.
        QVERIFY(!withoutResend.isResendEnabled());
    }
};

ZARN_TEST_GUILESS_MAIN(SignInInputsTest)
#include "tst_SignInInputs.moc"

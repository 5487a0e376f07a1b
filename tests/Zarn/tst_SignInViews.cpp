/*
 * Drives the sign-in widgets with synthetic clicks, keys and pasted text, then checks both what
 * they display and what reaches their models, signals or callbacks. A typical case builds a model
 * on the stack, gives a heap-allocated view to a Window, waits until the window is exposed and
 * only then sends input. Clicks enter through the native window, so Qt's own hit testing and
 * enabled checks decide who receives them. The verification-code cases pass in a fake countdown
 * timer, which lets a test run out the count without waiting.
 */
#include "FakeCountdownTimer.h"

#include "Zarn/Login/CountryCodeSelectionModel.h"
#include "Zarn/Login/CountryCodeSelectionView.h"
#include "Zarn/Login/LastLoginHintView.h"
#include "Zarn/Login/LoginEmailInputModel.h"
#include "Zarn/Login/LoginEmailInputView.h"
#include "Zarn/Login/LoginHeaderView.h"
#include "Zarn/Login/LoginOptionsButtonsView.h"
#include "Zarn/Login/LoginPhoneInputModel.h"
#include "Zarn/Login/LoginPhoneInputView.h"
#include "Zarn/Login/LoginVerificationButton.h"
#include "Zarn/Login/VerificationCodeModel.h"
#include "Zarn/Login/VerificationCodeView.h"

#include "ZarnUI/Style/SystemColor.h"

#include "Platform/Error.h"

#include "tests/support/GuardedTestMain.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace Zarn;

namespace {

// A shown window around the views under test.
struct Window {
    // The layout makes each view a child of widget, so the views are deleted together with the
    // Window. Tests declare the model before the Window, because locals are destroyed in reverse
    // order and the views must go before the model they refer to.
    explicit Window(std::initializer_list<QWidget*> views)
    {
        auto* layout = new QVBoxLayout(&widget);
        for (QWidget* view : views) layout->addWidget(view);
        widget.resize(420, 600);
        widget.show();
    }
    QWidget widget;
};

// Clicks the centre of the widget unless a point in its own coordinates is given. QPoint(0, 0)
// counts as null in Qt and therefore also means the centre; use a point such as (4, 4) to hit near
// the corner.
void click(QWidget* widget, QPoint at = {})
{
    const QPoint point = at.isNull() ? widget->rect().center() : at;
    // The event goes to the native window, not straight to the widget, so Qt picks the child under
    // the point. The checks for clicks beside a field or on a disabled button depend on this.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(widget->window(), point));
}

}  // namespace

class SignInViewsTest : public QObject {
    Q_OBJECT

private slots:
    void phoneFieldCleansPastedNumbers()
    {
        LoginPhoneInputModel model;
        auto* view = new LoginPhoneInputView(model);
        Window window{view};
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        QSignalSpy countryRequests(&model, &LoginPhoneInputModel::countrySelectRequested);

        // The country-code button shows the default and only asks.
        QCOMPARE(view->countryCodeButton()->flagText(), QStringLiteral("🇨🇳"));
        QCOMPARE(view->countryCodeButton()->dialCodeText(), QStringLiteral("+86"));
        click(view->countryCodeButton());
        QCOMPARE(countryRequests.count(), 1);
        // Pressing the button emits the request but leaves the selection alone; changing the
        // country is up to whoever handles the signal.
        QCOMPARE(model.selectedCountry(), Country::defaultCountry());

        QLineEdit* field = view->phoneNumberField();
        // The pasted text has a dial prefix, a space and hyphens. All of them go, leaving the
        // eleven digits 13800138000 in both the field and the model.
        QGuiApplication::clipboard()->setText(QStringLiteral("+86 138-0013-8000"));
        field->setFocus();
        field->paste();
        QCOMPARE(field->text(), QStringLiteral("13800138000"));
        QCOMPARE(model.phoneNumber(), QStringLiteral("13800138000"));

        // Typed digit by digit with the prefix: as typed until the eleventh.
        field->clear();
        // This is the prefix plus only ten digits of the number, so nothing is removed yet. The 0
        // typed next completes eleven digits after +86, and the prefix is dropped at that
        // keystroke.
        QTest::keyClicks(field, QStringLiteral("+861380013800"));
        QCOMPARE(field->text(), QStringLiteral("+861380013800"));
        QTest::keyClicks(field, QStringLiteral("0"));
        QCOMPARE(field->text(), QStringLiteral("13800138000"));

        // Ten plain digits stay.
        field->clear();
        // A number without a prefix must not be altered while it is still one digit short.
        QTest::keyClicks(field, QStringLiteral("1380013800"));
        QCOMPARE(field->text(), QStringLiteral("1380013800"));

        // A click on the surface beside the text gives the field the focus.
        field->clearFocus();
        click(field->parentWidget(), QPoint(4, 4));
        QVERIFY(field->hasFocus());
    }

    void emailFieldKeepsWhatIsTyped()
    {
        LoginEmailInputModel model;
        auto* view = new LoginEmailInputView(model);
        Window window{view};
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        // The spaces at both ends and the capitals must reach the model untouched, so any trimming
        // has to happen later than this view.
        QTest::keyClicks(view->emailField(), QStringLiteral(" Someone@Example.com "));
        QCOMPARE(model.email(), QStringLiteral(" Someone@Example.com "));
        QCOMPARE(view->emailField()->placeholderText(), QStringLiteral("Email"));
    }

    void headerHintAndSendButton()
    {
        int dismissed = 0;
        // The markup and the ampersand are deliberate: the title has to be plain text so that
        // "<b>" is displayed and not interpreted, and the "&" must survive in the subtitle.
        auto* header = new LoginHeaderView(QStringLiteral("Login <b>"), QStringLiteral("New user & more"),
                                           [&] { ++dismissed; });
        auto* button = new LoginVerificationButton;
        auto* hint = new LastLoginHintView(QStringLiteral("Last signed in as s*****e@example.com via Email."));
        // Without a hint the view has to stay hidden even though its window is shown, which would
        // otherwise make a child widget visible.
        auto* noHint = new LastLoginHintView(std::nullopt);
        Window window{header, button, hint, noHint};
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));

        QCOMPARE(header->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(header->subtitleLabel()->text(), QStringLiteral("New user & more"));
        click(header->closeButton());
        QCOMPARE(dismissed, 1);
        QVERIFY(hint->isVisible());
        QVERIFY(!noHint->isVisible());

        int taps = 0;
        connect(button, &QAbstractButton::clicked, this, [&] { ++taps; });
        QCOMPARE(button->accessibleName(), QStringLiteral("Send code"));
        QVERIFY(!button->showsProgress());
        // The capsule sits at the bottom of the widget, so the click is aimed 10 pixels above the
        // lower edge. The default centre point is avoided because the widget also contains empty
        // space above the capsule.
        click(button, QPoint(button->width() / 2, button->height() - 10));
        QCOMPARE(taps, 1);
        // The space above the capsule is not the button.
        click(button, QPoint(button->width() / 2, 10));
        QCOMPARE(taps, 1);

        button->setLoading(true);
        QCOMPARE(button->accessibleName(), QStringLiteral("Loading..."));
        QVERIFY(button->showsProgress());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->fillOpacity(), 0.6);
        // The same point that counted as a tap before must now do nothing, since loading disables
        // the button; taps stays at 1.
        click(button, QPoint(button->width() / 2, button->height() - 10));
        QCOMPARE(taps, 1);
    }

    void otherMethods_data()
    {
        QTest::addColumn<QList<LoginProvider>>("providers");
        QTest::addColumn<QStringList>("buttons");
        // Email is the method in use in these rows, so it gets no button of its own: from email
        // and phone only "Phone" is left, and from email alone nothing.
        QTest::newRow("both") << QList<LoginProvider>{LoginProvider::email, LoginProvider::phone} << QStringList{"Phone"};
        QTest::newRow("one") << QList<LoginProvider>{LoginProvider::email} << QStringList{};
        QTest::newRow("none") << QList<LoginProvider>{} << QStringList{};
    }
    void otherMethods()
    {
        QFETCH(QList<LoginProvider>, providers);
        QFETCH(QStringList, buttons);
        auto* view = new LoginOptionsButtonsView;
        view->setProviders(LoginProvider::email, providers);
        Window window{view};
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        QSignalSpy chosen(view, &LoginOptionsButtonsView::providerChosen);

        // The heading is expected in every row, including those that end up with no buttons below
        // it.
        QVERIFY(view->heading()->isVisible());
        QCOMPARE(view->heading()->text(), QStringLiteral("Other login options"));
        QStringList shown;
        for (LoginOptionButton* button : view->buttons()) {
            shown.append(button->toolTip());
            QCOMPARE(button->accessibleName(), button->toolTip());
            click(button);
        }
        QCOMPARE(shown, buttons);
        // One click per button must give exactly one signal, so the count equals the number of
        // expected buttons, 0 for an empty list.
        QCOMPARE(chosen.count(), buttons.size());
    }

    // The hidden field keeps the keyboard but draws nothing, its text caret
    // neither: focused (the caret steady) or not, the boxes look the same.
    void codeViewShowsNoCaret()
    {
        // A flash time of 0 stops the caret from blinking. With blinking on, the grab could fall
        // in the phase where the caret is off and the images would match by luck.
        const int flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        VerificationCodeModel model(QStringLiteral("a@example.com"), {}, std::make_unique<FakeCountdownTimer>());
        auto* view = new VerificationCodeView(model);
        Window window{view};
        window.widget.setPalette(ZarnUI::darkPalette());
        // Keyboard focus needs an active window, so waiting for exposure alone would not be enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&window.widget));
        // The parent is what gets grabbed, so anything the field itself paints would appear in the
        // picture.
        QWidget* entry = view->codeField()->parentWidget();
        QTRY_VERIFY(view->codeField()->hasFocus());
        const QImage focused = entry->grab().toImage();
        view->codeField()->clearFocus();
        const QImage unfocused = entry->grab().toImage();
        // Restored before the comparison, because a failing QCOMPARE returns from the method at
        // once and would leave the application-wide setting changed.
        QApplication::setCursorFlashTime(flashTime);
        QCOMPARE(focused, unfocused);
    }

    void codeViewCollectsTheCode()
    {
        QStringList submitted;
        int backs = 0;
        auto owned = std::make_unique<FakeCountdownTimer>();
        // Taken before ownership passes to the model. Moving the unique_ptr does not move the
        // timer, so the reference stays usable while the model keeps it.
        FakeCountdownTimer& clock = *owned;
        // Captured by reference, so the same callback can fail on the first resend and succeed on
        // the second.
        bool failResend = true;
        VerificationCodeModel model(QStringLiteral("13800138000"),
                                    {.onBack = [&] { ++backs; },
                                     .onSubmit = [&](const QString& code) { submitted.append(code); },
                                     .resend = [&]() -> QCoro::Task<> {
                                         if (failResend) throw Platform::SimpleError(QStringLiteral("Too many codes."));
                                         // This co_return makes the lambda a coroutine, so the
                                         // exception above is stored in the task and reaches
                                         // whoever awaits it, not the code that merely calls the
                                         // callback.
                                         co_return;
                                     }},
                                    std::move(owned));
        auto* view = new VerificationCodeView(model);
        Window window{view};
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));

        // On appearing: focus in the code field, the countdown from 60.
        QVERIFY(view->codeField()->hasFocus());
        // The first two and last two digits stay readable and the seven between become stars:
        // 13800138000 turns into 13*******00.
        QCOMPARE(view->messageLabel()->text(), QStringLiteral("The code has been sent to +13*******00"));
        QCOMPARE(view->resendButton()->accessibleName(), QStringLiteral("Resend code (60s)"));
        QVERIFY(!view->resendButton()->isEnabled());

        // A click on a box types into the hidden field.
        view->codeField()->clearFocus();
        click(view->boxes(), QPoint(CodeBoxes::kBoxWidth / 2, CodeBoxes::kBoxHeight / 2));
        QVERIFY(view->codeField()->hasFocus());
        // Letters, spaces and hyphens are dropped as they are typed, so seven keystrokes fill four
        // boxes and leave two empty.
        QTest::keyClicks(view->codeField(), QStringLiteral("1a2 3-4"));
        QCOMPARE(view->boxes()->boxTexts(), (QStringList{"1", "2", "3", "4", "", ""}));
        QVERIFY(submitted.isEmpty());
        QTest::keyClicks(view->codeField(), QStringLiteral("56"));
        // The sixth digit submits the code by itself, once, with no button press.
        QCOMPARE(submitted, QStringList{"123456"});

        // While the owner verifies: the spinner, and no typing.
        model.setSubmitting(true);
        QVERIFY(view->resendButton()->showsProgress());
        QCOMPARE(view->resendButton()->accessibleName(), QStringLiteral("Verifying..."));
        QVERIFY(!view->codeField()->isEnabled());
        model.setSubmitting(false);
        // The digits outlast the verification, so a user whose code was refused can correct it.
        QCOMPARE(view->boxes()->boxTexts(), (QStringList{"1", "2", "3", "4", "5", "6"}));

        // At the end of the count: "Resend code"; a failed resend shows why.
        clock.fire(60);
        QCOMPARE(view->resendButton()->accessibleName(), QStringLiteral("Resend code"));
        QVERIFY(view->resendButton()->isEnabled());
        click(view->resendButton());
        // A failed resend must not restart the countdown, so the button can be pressed again
        // straight away. No wait is needed after the click because the callback never suspends.
        QCOMPARE(view->resendButton()->accessibleName(), QStringLiteral("Resend code"));
        QVERIFY(view->resendErrorLabel()->isVisible());
        QCOMPARE(view->resendErrorLabel()->text(), QStringLiteral("Too many codes."));
        failResend = false;
        click(view->resendButton());
        // Success clears the earlier message and starts again from 60.
        QVERIFY(!view->resendErrorLabel()->isVisible());
        QCOMPARE(view->resendButton()->accessibleName(), QStringLiteral("Resend code (60s)"));

        click(view->backButton());
        QCOMPARE(backs, 1);
    }

    void countryPickerFiltersAndChooses()
    {
        CountryCodeSelectionModel model;
        auto* view = new CountryCodeSelectionView(model);
        Window window{view};
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        QSignalSpy chosen(&model, &CountryCodeSelectionModel::countryChosen);

        QCOMPARE(view->rows().size(), 9);
        QVERIFY(view->rows().first()->showsCheckmark());

        // A click on the bar beside the field focuses the field.
        click(view->searchBar(), QPoint(view->searchBar()->width() - 4, 4));
        QVERIFY(view->searchField()->hasFocus());
        QTest::keyClicks(view->searchField(), QStringLiteral("us"));
        // The search looks at more than the country id: one of the two matches for "us" is the row
        // whose id is RU.
        QCOMPARE(view->rows().size(), 2);
        // Filtering does not move the selection, so the top match is unmarked although it now
        // stands where the selected row stood.
        QVERIFY(!view->rows().at(0)->showsCheckmark());

        click(view->rows().at(1));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(model.selectedCountry().id, QStringLiteral("RU"));
        // The filter is still in force after the choice, so index 1 is the same country, now
        // carrying the checkmark.
        QVERIFY(view->rows().at(1)->showsCheckmark());
    }
};

ZARN_TEST_MAIN(SignInViewsTest)
#include "tst_SignInViews.moc"

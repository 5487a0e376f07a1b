// Shows the settings row kit, the sign-in inputs, the code view and the
// country picker side by side and saves a screenshot, for a person to look at.
//
//   zarn-sign-in-views-gallery OUTPUT.png
#include "Zarn/Common/ForceColorScheme.h"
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
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/ZarnBorderlessFormButtons.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace Zarn;

namespace {

// A column of the sheet's width on the sheet's dark background.
QWidget* sheetColumn(QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setFixedWidth(420);
    // A plain child widget does not paint its own background by default; without this the window's
    // colour would show through instead of the dark one set below.
    column->setAutoFillBackground(true);
    QPalette dark = column->palette();
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::WindowText, Qt::white);
    column->setPalette(dark);
    // A layout constructed with a widget installs itself there, so the pointer need not be kept;
    // callers reach it through column->layout().
    new QVBoxLayout(column);
    // No margins or spacing, so the stacked views meet each other and the column's edges.
    column->layout()->setContentsMargins(0, 0, 0, 0);
    column->layout()->setSpacing(0);
    return column;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: zarn-sign-in-views-gallery OUTPUT.png\n");
        return 2;
    }
    const QString output = app.arguments().at(1);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Sign-in views"));
    forceColorScheme(&window, ColorScheme::dark);
    auto* layout = new QHBoxLayout(&window);

    // Settings rows in a form with flat buttons; the second row held down.
    auto* form = new QGroupBox(&window);
    form->setFixedWidth(340);
    auto* rows = new QVBoxLayout(form);
    // The rows are made without a parent; the layout hands them to the form, which then owns them.
    rows->addWidget(new SettingsRow(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Automatic Change"),
                                    settingsRowDetail(QStringLiteral("On"), true), [] {}));
    // Kept in a variable because the row is put into its pressed state later, once the window is
    // showing.
    auto* held = new SettingsRow(QStringLiteral("gearshape"), QStringLiteral("Cache"),
                                 settingsRowDetail(QStringLiteral("12.4 MB"), false), [] {});
    rows->addWidget(held);
    rows->addWidget(new SettingsRow(QStringLiteral("info.circle"), QStringLiteral("About"), nullptr, [] {}));
    rows->addWidget(new QPushButton(QStringLiteral("Flat form button")));
    rows->addStretch(1);
    // Applied after the last button has been added, when the form already holds everything it is
    // meant to cover.
    ZarnBorderlessFormButtons::apply(form, true);
    layout->addWidget(form);

    // The main screen of the sign-in sheet.
    QWidget* main = sheetColumn(&window);
    LoginEmailInputModel email;
    // Each model is filled before its view is built, so the view has the text to show from the
    // start.
    email.setEmail(QStringLiteral("someone@example.com"));
    LoginPhoneInputModel phone;
    phone.setPhoneNumber(QStringLiteral("+86 138-0013-8000"));
    main->layout()->addWidget(new LoginHeaderView(QStringLiteral("Login"),
                                                  QStringLiteral("New user will be registered automatically"), [] {}));
    main->layout()->addWidget(new LoginEmailInputView(email));
    main->layout()->addWidget(new LoginPhoneInputView(phone));
    main->layout()->addWidget(new LoginVerificationButton);
    // A second button in its loading state, so one picture shows both states.
    auto* loading = new LoginVerificationButton;
    loading->setLoading(true);
    main->layout()->addWidget(loading);
    auto* options = new LoginOptionsButtonsView;
    options->setProviders(LoginProvider::email, {LoginProvider::email, LoginProvider::phone});
    main->layout()->addWidget(options);
    main->layout()->addWidget(new LastLoginHintView(QStringLiteral("Last signed in as s*****e@example.com via Email.")));
    // QLayout has no addStretch, hence the cast. It holds because sheetColumn gives each column a
    // QVBoxLayout. The stretch takes up the spare height and keeps the views at the top.
    static_cast<QVBoxLayout*>(main->layout())->addStretch(1);
    layout->addWidget(main);

    // The code screen with four digits typed, and the country picker.
    QWidget* codeColumn = sheetColumn(&window);
    // The resend action has to be a coroutine; this one finishes at once without sending anything.
    VerificationCodeModel code(QStringLiteral("someone@example.com"), {.resend = []() -> QCoro::Task<> { co_return; }});
    // The digits 1, 2, 3 and 4 are broken up by a letter, a space and a hyphen, so the picture
    // also shows how such input comes out.
    code.setInputText(QStringLiteral("1a2 3-4"));
    codeColumn->layout()->addWidget(new VerificationCodeView(code));
    CountryCodeSelectionModel countries;
    // A search is already under way when the picker is built, so it appears with a search text
    // rather than in its untouched state.
    countries.setSearchText(QStringLiteral("in"));
    auto* picker = new CountryCodeSelectionView(countries);
    picker->setMinimumHeight(300);
    codeColumn->layout()->addWidget(picker);
    layout->addWidget(codeColumn);

    window.resize(1240, 760);
    window.show();
    // Runs in the first turns of the event loop, after show(). Capturing by reference is sound
    // here because main stays inside exec(), with its locals alive, until the exit below.
    QTimer::singleShot(0, &app, [&] {
        // Held down as a press would leave it.
        held->setDown(true);
        QEvent refresh(QEvent::UpdateRequest);
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack. The row has therefore handled it before the grab is even scheduled.
        QCoreApplication::sendEvent(held, &refresh);
        // Another turn of the loop lets events queued by the state change be handled before the
        // picture is taken.
        QTimer::singleShot(0, &app, [&] {
            const bool saved = window.grab().save(output, "PNG");
            std::printf("%s %s\n", saved ? "saved" : "failed", qPrintable(output));
            // Ends exec() with 0 for a saved file and 1 for a failed write, apart from the 2 that
            // bad usage returns.
            app.exit(saved ? 0 : 1);
        });
    });
    return app.exec();
}

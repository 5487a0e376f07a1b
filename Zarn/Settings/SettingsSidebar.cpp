#include "SettingsSidebar.h"

#include "Zarn/Common/ServerText.h"

#include "ElidedLabel.h"
#include "SettingsIcon.h"
#include "SettingsRow.h"
#include "SettingsSwitch.h"
#include "SettingsViewModel.h"
#include "ZarnBorderlessFormButtons.h"

#include "Zarn/Common/PulseView.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Menu/WallpaperActivity.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include "Platform/DesktopAccessibility.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kFormMargin = 8;
constexpr qreal kDicePulsedOpacity = 0.35;
constexpr int kDiceHalfPeriodMs = 500;
constexpr int kAccountDetailSpacing = 8;
constexpr int kAccountNamePixelSize = 15;
constexpr qreal kAccountNameOpacity = 0.6;

// A message under a row: caption font, red, plain text.
QLabel* errorLine(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ZarnUI::font(ZarnUI::TextStyle::caption));
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, ZarnUI::color(ZarnUI::SystemColor::red, parent->palette()));
    label->setPalette(red);
    label->hide();
    return label;
}

QGroupBox* section(QWidget* form, const QString& header = {})
{
    auto* box = new QGroupBox(header, form);
    new QVBoxLayout(box);
    return box;
}

}  // namespace

SettingsSidebar::Environment SettingsSidebar::Environment::production()
{
    return Environment{
        .actions = SettingsSidebarActions::Services::production(),
        .maskedDisplayName = [] { return ZarnKit::AuthManager::shared().maskeDisplayName(); },
        .reduceMotion = [] { return Platform::DesktopAccessibility::displayShouldReduceMotion(); },
    };
}

SettingsSidebar::SettingsSidebar(SettingsViewModel& model, MacMenuBarModel& menuBarModel, Environment environment,
                                 QWidget* parent)
    : QScrollArea(parent),
      model_(model),
      menuBarModel_(menuBarModel),
      environment_(std::move(environment)),
      actions_(environment_.actions)
{
    setObjectName(QStringLiteral("settings.sidebar"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    auto* form = new QWidget(this);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(kFormMargin, kFormMargin, kFormMargin, kFormMargin);
    layout->addWidget(accountSection(form));
    layout->addWidget(wallpaperSection(form));
    layout->addWidget(preferenceSection(form));
    layout->addWidget(moreSection(form));
    layout->addStretch(1);
    ZarnBorderlessFormButtons::apply(form, false);
    setWidget(form);

    const SettingsState& state = model_.state();
    connect(&state, &SettingsState::isAuthenticatedChanged, this, &SettingsSidebar::render);
    connect(&state, &SettingsState::showCacheLoadingChanged, this, &SettingsSidebar::render);
    connect(&state, &SettingsState::cacheUsedChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_, &MacMenuBarModel::isApplyingChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_, &MacMenuBarModel::currentOperationChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_, &MacMenuBarModel::lastErrorChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_, &MacMenuBarModel::launchAtLoginEnabledChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_, &MacMenuBarModel::launchAtLoginErrorChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_, &MacMenuBarModel::preferencesChanged, this, &SettingsSidebar::render);
    connect(&menuBarModel_.activity(), &WallpaperActivity::stateChanged, this, &SettingsSidebar::render);
    render();
}

QSize SettingsSidebar::sizeHint() const { return {kIdealWidth, QScrollArea::sizeHint().height()}; }

SettingsRow* SettingsSidebar::addRow(QWidget* section, const char* name, const QString& symbol, QWidget* title,
                                     QWidget* detail, std::function<void()> action)
{
    auto* row = new SettingsRow(new SettingsIcon(symbol), title, detail, std::move(action), section);
    row->setObjectName(QString::fromLatin1(name));
    section->layout()->addWidget(row);
    return row;
}

QWidget* SettingsSidebar::accountSection(QWidget* form)
{
    QGroupBox* box = section(form);
    // The signed-in user's name (15 pixels, the text colour at 0.6), cut to
    // the room the row leaves it, then the chevron.
    auto* detail = new QWidget;
    auto* detailLayout = new QHBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(kAccountDetailSpacing);
    accountName_ = new ElidedLabel(QString(), detail);
    accountName_->setObjectName(QStringLiteral("settings.accountName"));
    QFont nameFont = accountName_->font();
    nameFont.setPixelSize(kAccountNamePixelSize);
    accountName_->setFont(nameFont);
    // Taken from the window's palette as it is drawn: the sidebar is made
    // before it stands in the dark window.
    accountName_->setForegroundRole(QPalette::WindowText);
    accountName_->setTextOpacity(kAccountNameOpacity);
    detailLayout->addWidget(accountName_, 0, Qt::AlignVCenter);
    detailLayout->addWidget(new SettingsRowDetail(QString(), true, detail), 0, Qt::AlignVCenter);
    //: Sidebar row of the settings window: the account.
    addRow(box, "settings.account", QStringLiteral("person.circle"), plainTextLabel(tr("Account")), detail, [this] {
        if (model_.state().isAuthenticated())
            model_.showPane(SettingsPane::account);
        else
            model_.setShowAccountLogin(true);
    });
    // Shown signed in or not: signed out the pane lists the favourites kept without a user.
    //: Sidebar row of the settings window that opens the favourites pane.
    addRow(box, "settings.favorites", QStringLiteral("heart"), plainTextLabel(tr("Favorites")),
           settingsRowDetail(QString(), true), [this] { model_.showPane(SettingsPane::favorites); });
    return box;
}

QWidget* SettingsSidebar::wallpaperSection(QWidget* form)
{
    QGroupBox* box = section(form);
    auto* dice = new SettingsIcon(QStringLiteral("dice"));
    diceLook_ = new QGraphicsOpacityEffect(dice);
    diceLook_->setOpacity(1.0);
    dice->setGraphicsEffect(diceLook_);
    dicePulse_ = breathingAnimation(diceLook_, 1.0, kDicePulsedOpacity, kDiceHalfPeriodMs, dice);
    randomTitle_ = plainTextLabel(QString());
    randomRow_ = new SettingsRow(dice, randomTitle_, nullptr, [this] { actions_.randomWallpaper(); }, box);
    randomRow_->setObjectName(QStringLiteral("settings.random"));
    box->layout()->addWidget(randomRow_);
    //: Sidebar row of the settings window that opens the random-wallpaper history.
    addRow(box, "settings.randomHistory", QStringLiteral("clock.arrow.circlepath"), plainTextLabel(tr("Random History")),
           settingsRowDetail(QString(), true), [this] { model_.showPane(SettingsPane::randomHistory); });
    applyError_ = errorLine("settings.applyError", box);
    box->layout()->addWidget(applyError_);
    return box;
}

QWidget* SettingsSidebar::preferenceSection(QWidget* form)
{
    //: Section header of the settings sidebar.
    QGroupBox* box = section(form, tr("Preference"));
    //: Sidebar row of the settings window that opens the appearance pane.
    addRow(box, "settings.appearance", QStringLiteral("paintpalette"), plainTextLabel(tr("Appearance")),
           settingsRowDetail(QString(), true), [this] { model_.showPane(SettingsPane::appearance); });

    // Laid out as the rows are (icon frame, title, then the switch at the
    // trailing edge), though only the switch takes clicks.
    //: Switch of the settings sidebar.
    const QString launchTitle = tr("Launch Zarn at login");
    launchAtLogin_ = new SettingsSwitch;
    launchAtLogin_->setObjectName(QStringLiteral("settings.launchAtLogin"));
    launchAtLogin_->setAccessibleName(launchTitle);
    auto* launch = new SettingsRowContent(new SettingsIcon(QStringLiteral("power")), plainTextLabel(launchTitle),
                                          launchAtLogin_, box);
    launch->setObjectName(QStringLiteral("settings.launchAtLoginRow"));
    connect(launchAtLogin_, &QAbstractButton::clicked, this, [this](bool on) {
        menuBarModel_.setLaunchAtLogin(on);
        // A refused change shows the real state again.
        render();
    });
    box->layout()->addWidget(launch);
    launchAtLoginError_ = errorLine("settings.launchAtLoginError", box);
    box->layout()->addWidget(launchAtLoginError_);

    automationDetail_ = new SettingsRowDetail(QString(), true);
    //: Sidebar row of the settings window that opens the automatic-change settings.
    addRow(box, "settings.automation", QStringLiteral("arrow.triangle.2.circlepath"),
           plainTextLabel(tr("Automatic Wallpaper Change")), automationDetail_,
           [this] { model_.showPane(SettingsPane::wallpaperAutomation); });
    return box;
}

QWidget* SettingsSidebar::moreSection(QWidget* form)
{
    //: Section header of the settings sidebar.
    QGroupBox* box = section(form, tr("More"));
    //: Settings row title for the Zarn review prompt
    addRow(box, "settings.rate", QStringLiteral("wand.and.sparkles"), plainTextLabel(tr("I love Zarn")), nullptr,
           [this] { actions_.rate(); });
    //: Sidebar row of the settings window that opens the help page.
    addRow(box, "settings.faq", QStringLiteral("questionmark.circle"), plainTextLabel(tr("FAQ")),
           settingsRowDetail(QString(), true), [this] { actions_.faq(); });
    //: Sidebar row of the settings window that opens the diagnostics pane.
    addRow(box, "settings.diagnostics", QStringLiteral("gearshape"), plainTextLabel(tr("Diagnostics")),
           settingsRowDetail(QString(), true), [this] { model_.showPane(SettingsPane::diagnostics); });
    //: Sidebar row of the settings window that writes a feedback mail.
    addRow(box, "settings.feedback", QStringLiteral("envelope"), plainTextLabel(tr("Feedback")), nullptr,
           [this] { actions_.feedback(); });
    cacheDetail_ = new SettingsRowDetail(QString(), false);
    //: Sidebar row of the settings window that empties the picture cache.
    addRow(box, "settings.cache", QStringLiteral("folder"), plainTextLabel(tr("Clear Cache")), cacheDetail_,
           [this] { actions_.clearCache(model_.state()); });
    //: Settings row for submitting wallpapers to Zarn
    addRow(box, "settings.submitWallpapers", QStringLiteral("pencil.and.scribble"),
           plainTextLabel(tr("Submit Wallpapers")), settingsRowDetail(QString(), true),
           [this] { actions_.submitWallpapers(); });
    //: Sidebar row of the settings window that opens the About pane.
    addRow(box, "settings.about", QStringLiteral("info.circle"), plainTextLabel(tr("About")),
           settingsRowDetail(QString(), true), [this] { model_.showPane(SettingsPane::about); });
    return box;
}

bool SettingsSidebar::isDicePulsing() const { return dicePulse_->state() == QAbstractAnimation::Running; }

void SettingsSidebar::render()
{
    const SettingsState& state = model_.state();
    accountName_->setText(state.isAuthenticated() ? shownServerLabel(environment_.maskedDisplayName()) : QString());
    accountName_->setVisible(state.isAuthenticated());

    const bool applying = menuBarModel_.isApplying();
    const bool random = isApplyingRandomWallpaper(menuBarModel_);
    //: Title of the random-wallpaper row while a random wallpaper is being set.
    randomTitle_->setText(random ? tr("Setting Wallpaper...") : tr("Get a Random Wallpaper"));
    randomRow_->setEnabled(!applying);
    const bool pulse = random && !environment_.reduceMotion();
    if (pulse && dicePulse_->state() != QAbstractAnimation::Running) {
        dicePulse_->start();
    } else if (!pulse && dicePulse_->state() != QAbstractAnimation::Stopped) {
        dicePulse_->stop();
        diceLook_->setOpacity(1.0);
    }

    const auto& lastError = menuBarModel_.lastError();
    applyError_->setText(lastError.value_or(QString()));
    applyError_->setVisible(!applying && lastError.has_value());

    launchAtLogin_->setChecked(menuBarModel_.launchAtLoginEnabled());
    const auto& launchError = menuBarModel_.launchAtLoginError();
    launchAtLoginError_->setText(launchError.value_or(QString()));
    launchAtLoginError_->setVisible(launchError.has_value());

    //: Detail of the automatic-change row.
    automationDetail_->setText(menuBarModel_.isAutomationActive() ? tr("On") : tr("Off"));
    //: Status text when clearing cache
    cacheDetail_->setText(state.showCacheLoading() ? tr("Clearing...") : state.cacheUsed());
}

}  // namespace Zarn

#include "moc_SettingsSidebar.cpp"

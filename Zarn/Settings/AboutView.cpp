/*
 * Lays out the logo and version over a section of two rows, one leading to the release notes and
 * one starting an update check. The first goes through the context's navigation state, the second
 * through the update service passed in. That service's signals keep the update row's visibility
 * and enabled state in step, so the pane holds no copy of either.
 */
#include "AboutView.h"

#include "SettingsRow.h"
#include "ZarnBorderlessFormButtons.h"
#include "ZarnTextLogo.h"

#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenTitle.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "Velmora/AppEnv.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QGroupBox>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kHeaderPadding = 64;
constexpr int kAboutHeaderSpacing = 16;

// The trailing "chevron.right" of a row that opens another screen: caption
// size, tertiary label colour.
QWidget* chevronDetail(QWidget* parent)
{
    auto* chevron = new QLabel(parent);
    const QFont caption = ZarnUI::font(ZarnUI::TextStyle::caption);
    // The symbol's side is the caption font's line height, so it scales with the text style and
    // not with a fixed pixel size.
    const int side = QFontMetrics(caption).height();
    // Rendered once, with the parent's palette and pixel ratio as they are at this call, so the
    // parent must already have the look the symbol should match.
    chevron->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("chevron.right"), side,
                                                    ZarnUI::color(ZarnUI::SystemColor::tertiary, parent->palette()),
                                                    parent->devicePixelRatioF()));
    return chevron;
}

}  // namespace

// The service is held by reference and must outlive the pane. Qt drops the connections made below
// when either side is destroyed.
AboutView::AboutView(ScreenContext context, AppUpdateService& updates, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), updates_(updates)
{
    //: Title of the About pane.
    setWindowTitle(tr("About"));
    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    // Copies the window title as it is now, which is why the title is set first.
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    outer->addLayout(toolbar);

    // The section header: the logo centred, the full version beneath.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, kHeaderPadding, 0, kHeaderPadding);
    header->setSpacing(kAboutHeaderSpacing);
    auto* logoRow = new QHBoxLayout;
    // Equal stretches on both sides centre the logo at its own width, whatever the width of the
    // pane.
    logoRow->addStretch(1);
    logoRow->addWidget(new ZarnTextLogo(this));
    logoRow->addStretch(1);
    header->addLayout(logoRow);
    versionLabel_ = new QLabel(Velmora::AppEnv::fullVersion(), this);
    versionLabel_->setObjectName(QStringLiteral("about.version"));
    versionLabel_->setTextFormat(Qt::PlainText);
    versionLabel_->setAlignment(Qt::AlignCenter);
    versionLabel_->setFont(ZarnUI::font(ZarnUI::TextStyle::footnote));
    header->addWidget(versionLabel_);
    outer->addLayout(header);

    // The one section of the form, without a footer.
    auto* section = new QGroupBox(this);
    section->setObjectName(QStringLiteral("about.section"));
    auto* rows = new QVBoxLayout(section);
    //: Row of the About pane that opens the release notes.
    whatsNewRow_ = new SettingsRow(QStringLiteral("pencil.and.scribble"), tr("What's New"), chevronDetail(this), [this] {
        // The navigation state is looked up at the click, not when the row is built. The context
        // holds it as a QPointer, so a click after its destruction finds null and does nothing.
        if (NavigationState* navigation = context_.navigationState) navigation->navigate(NavigationDestination::releaseNotes());
    }, section);
    whatsNewRow_->setObjectName(QStringLiteral("about.releaseNotes"));
    rows->addWidget(whatsNewRow_);
    //: Row of the About pane that checks for a new version of the program.
    checkForUpdatesRow_ = new SettingsRow(QStringLiteral("arrow.triangle.2.circlepath"), tr("Check for Updates\u2026"),
                                          nullptr, [this] { checkForUpdates(); }, section);
    checkForUpdatesRow_->setObjectName(QStringLiteral("about.checkForUpdates"));
    rows->addWidget(checkForUpdatesRow_);
    outer->addWidget(section);
    outer->addStretch(1);
    ZarnBorderlessFormButtons::apply(this, true);

    // Both signals lead to one slot that reads both values again, so it does not matter which
    // arrives first or whether only one does.
    connect(&updates_, &AppUpdateService::isAvailableChanged, this, &AboutView::followUpdateService);
    connect(&updates_, &AppUpdateService::canCheckForUpdatesChanged, this, &AboutView::followUpdateService);
    // The signals tell only of later changes; without this call the row would keep a widget's
    // default visible and enabled state until the first one.
    followUpdateService();
}

void AboutView::followUpdateService()
{
    // Two separate conditions: without an available updater the row disappears, while an available
    // one that cannot check right now leaves it visible but disabled.
    checkForUpdatesRow_->setVisible(updates_.isAvailable());
    checkForUpdatesRow_->setEnabled(updates_.canCheckForUpdates());
}

void AboutView::checkForUpdates()
{
    // Logged before the check is started, so the request is recorded whatever the check then
    // finds. The origin marks it as coming from this pane.
    ZarnKit::ZarnAnalytics::logMacCheckForUpdates(ZarnKit::ZarnAnalytics::MacUpdateCheckOrigin::about);
    updates_.checkForUpdates();
}

}  // namespace Zarn

#include "moc_AboutView.cpp"

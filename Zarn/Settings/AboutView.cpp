#include "AboutView.h"

#include "ZarnTextLogo.h"

#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenTitle.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "Velmora/AppEnv.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kHeaderPadding = 64;
constexpr int kHeaderSpacing = 16;

QWidget* makeRow(const QString& symbol, const QString& title, bool chevron, std::function<void()> action,
                 QWidget* parent)
{
    auto* row = new QPushButton(ZarnUI::SystemSymbol::icon(symbol), title, parent);
    row->setFlat(true);
    (void)chevron;
    QObject::connect(row, &QPushButton::clicked, row, std::move(action));
    return row;
}

}  // namespace

AboutView::AboutView(ScreenContext context, AppUpdateService& updates, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), updates_(updates)
{
    //: Title of the About pane.
    setWindowTitle(tr("About"));
    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    outer->addLayout(toolbar);

    // The section header: the logo centred, the full version beneath.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, kHeaderPadding, 0, kHeaderPadding);
    header->setSpacing(kHeaderSpacing);
    auto* logoRow = new QHBoxLayout;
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

    //: Row of the About pane that opens the release notes.
    whatsNewRow_ = makeRow(QStringLiteral("pencil.and.scribble"), tr("What's New"), true, [this] {
        if (NavigationState* navigation = context_.navigationState) navigation->navigate(NavigationDestination::releaseNotes());
    }, this);
    whatsNewRow_->setObjectName(QStringLiteral("about.releaseNotes"));
    outer->addWidget(whatsNewRow_);
    //: Row of the About pane that checks for a new version of the program.
    checkForUpdatesRow_ = makeRow(QStringLiteral("arrow.triangle.2.circlepath"), tr("Check for Updates\u2026"), false,
                                  [this] { checkForUpdates(); }, this);
    checkForUpdatesRow_->setObjectName(QStringLiteral("about.checkForUpdates"));
    outer->addWidget(checkForUpdatesRow_);
    outer->addStretch(1);

    connect(&updates_, &AppUpdateService::isAvailableChanged, this, &AboutView::followUpdateService);
    connect(&updates_, &AppUpdateService::canCheckForUpdatesChanged, this, &AboutView::followUpdateService);
    followUpdateService();
}

void AboutView::followUpdateService()
{
    checkForUpdatesRow_->setVisible(updates_.isAvailable());
    checkForUpdatesRow_->setEnabled(updates_.canCheckForUpdates());
}

void AboutView::checkForUpdates()
{
    ZarnKit::ZarnAnalytics::logMacCheckForUpdates(ZarnKit::ZarnAnalytics::MacUpdateCheckOrigin::about);
    updates_.checkForUpdates();
}

}  // namespace Zarn

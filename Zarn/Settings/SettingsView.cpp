/*
 * Lays out the sidebar and the detail column in a splitter and keeps both the detail root and the
 * sign-in sheet in step with the view model. The navigation stack gets one lasting holder widget
 * as its root, and a change of the selected pane swaps only the widget inside that holder. The
 * sheet follows the model's login flag, and its end writes the flag back. As the model can take a
 * router request before the view listens, the constructor and the show event read the model's
 * state themselves.
 */
#include "SettingsView.h"

#include "AirplaneWindow.h"

#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/DestinationView.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenFactory.h"

#include <QDialog>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr double kShadeMinOffset = -156;
constexpr double kShadeMaxOffset = 0;

}  // namespace

SettingsView::SettingsView(SettingsViewModel::Dependencies dependencies, MacMenuBarModel& menuBarModel,
                           SettingsSidebar::Environment environment, ScreenContext outer, QWidget* parent)
    : QWidget(parent),
      model_(new SettingsViewModel(std::move(dependencies), this)),
      menuBarModel_(menuBarModel),
      splitter_(new QSplitter(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("settings.view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    splitter_->setChildrenCollapsible(false);

    sidebar_ = new SettingsSidebar(*model_, menuBarModel_, std::move(environment), splitter_);
    splitter_->addWidget(sidebar_);
    // Stores the context for panes built later and returns an empty holder, so that the stack
    // keeps its root while panes come and go.
    const auto root = [this](const ScreenContext& context, QWidget* rootParent) {
        rootContext_ = context;
        paneHolder_ = new QWidget(rootParent);
        paneHolder_->setObjectName(QStringLiteral("settings.detailRoot"));
        auto* holderLayout = new QVBoxLayout(paneHolder_);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        return paneHolder_;
    };
    // The stack has to call root before showSelectedPane runs below, since that method puts its
    // widget into paneHolder_.
    detail_ = new CustomNavigationStack(model_->navigationState(), root, std::move(outer), splitter_);
    splitter_->addWidget(detail_);
    // Extra width goes to the detail column; the sidebar keeps its width when the window grows.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({SettingsSidebar::kIdealWidth, width() - SettingsSidebar::kIdealWidth});

    connect(model_, &SettingsViewModel::selectedPaneChanged, this, &SettingsView::showSelectedPane);
    connect(model_, &SettingsViewModel::showAccountLoginChanged, this, &SettingsView::followLoginRequest);
    // The model may have selected a pane in its own constructor, before the connections above
    // existed, so the first pane is built without waiting for a signal.
    showSelectedPane();
    onFirstAppear(this, [model = model_] { model->state().refresh(); });
}

// Builds a new widget on each call and keeps no reference to it; the given parent owns it.
QWidget* SettingsView::paneRoot(std::optional<SettingsPane> pane, const ScreenContext& context, QWidget* parent)
{
    if (!pane) {
        auto* shade = new AirplaneWindow(kShadeMinOffset, kShadeMaxOffset, parent);
        shade->setWindowTitle(QString());
        shade->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return shade;
    }
    switch (*pane) {
    case SettingsPane::account:
        return destinationView(NavigationDestination::account(), context, parent);
    case SettingsPane::favorites:
        return destinationView(NavigationDestination::favorites(), context, parent);
    case SettingsPane::randomHistory:
        return destinationView(NavigationDestination::randomHistory(), context, parent);
    case SettingsPane::diagnostics:
        return destinationView(NavigationDestination::diagnostics(), context, parent);
    case SettingsPane::about:
        return destinationView(NavigationDestination::about(), context, parent);
    case SettingsPane::appearance:
        return ScreenFactory::appearanceSettingsView(context, parent);
    case SettingsPane::debugAPI:
        return destinationView(NavigationDestination::none(), context, parent);
    case SettingsPane::wallpaperAutomation:
        return ScreenFactory::automationSettingsView(context, parent);
    }
    // Reached only for a value that matches no case above, so that the caller gets a widget even
    // then.
    return destinationView(NavigationDestination::none(), context, parent);
}

void SettingsView::showSelectedPane()
{
    // Null on the first call, when there is nothing to replace. The old pane leaves the layout at
    // once but is deleted from the event loop, because its own code may still be running if it
    // caused the change.
    if (paneView_) {
        paneHolder_->layout()->removeWidget(paneView_);
        paneView_->deleteLater();
    }
    paneView_ = paneRoot(model_->selectedPane(), rootContext_, paneHolder_);
    // A screen that named itself keeps its name. Otherwise the name comes from the pane, for
    // example "settings.pane.none" when none is selected.
    paneView_->setObjectName(paneView_->objectName().isEmpty()
                                 ? QStringLiteral("settings.pane.") + (model_->selectedPane()
                                                                           ? toRaw(*model_->selectedPane())
                                                                           : QStringLiteral("none"))
                                 : paneView_->objectName());
    paneHolder_->layout()->addWidget(paneView_);
}

void SettingsView::followLoginRequest(bool shown)
{
    if (!shown) {
        // Closing can emit finished, which sets the model's flag to false once more. It is false
        // already, so this does not go round in a circle.
        if (loginSheet_) loginSheet_->close();
        return;
    }
    // Opened once the window shows, over it.
    if (!isVisible()) return;
    // The sheet is still open from an earlier request, so it comes to the front and no second one
    // is made.
    if (loginSheet_) {
        loginSheet_->raise();
        loginSheet_->activateWindow();
        return;
    }
    loginSheet_ = ScreenFactory::loginSheet(rootContext_, window());
    // However the sheet ends, the flag must drop, or the next request would not count as a change.
    // The destroyed signal covers a sheet deleted without finishing. Both connections have the
    // model as context and end with it.
    connect(loginSheet_, &QDialog::finished, model_, [model = model_] { model->setShowAccountLogin(false); });
    connect(loginSheet_, &QObject::destroyed, model_, [model = model_] { model->setShowAccountLogin(false); });
    // Unlike exec(), open() returns at once and runs no nested event loop.
    loginSheet_->open();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored, and do not count as a new appearance.
    if (event->spontaneous()) return;
    model_->state().updateCacheUsed();
    menuBarModel_.refreshDisplays();
    // A request handled before the window showed may have asked for the sheet.
    if (model_->showAccountLogin() && !loginSheet_) followLoginRequest(true);
}

}  // namespace Zarn

#include "moc_SettingsView.cpp"

/*
 * Keeps a stacked widget and a dialog in step with a NavigationState. Going back, dismissing a
 * page and opening a wallpaper only write to the state; its change signals then call followPath or
 * followPresentation, which build and drop the widgets. shownRoutes_ mirrors the pages above the
 * root, so the page of route i sits at index i + 1 of pages_. The callbacks test the guarded state
 * pointer first and do nothing once the state is gone.
 */
#include "CustomNavigationStack.h"

#include "BackControl.h"
#include "DestinationView.h"
#include "NavigationState.h"

#include "ZarnKit/Logging.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPalette>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr QSize kSheetMinimumSize(520, 500);
constexpr QSize kSheetIdealSize(640, 660);

}  // namespace

CustomNavigationStack::CustomNavigationStack(NavigationState& state, const RootBuilder& root, ScreenContext outer,
                                             QWidget* parent)
    : QWidget(parent), state_(&state), outer_(std::move(outer)), pages_(new QStackedWidget(this))
{
    setPalette(ZarnUI::darkPalette());
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // The root has to be added first: followPath counts on it being at index 0.
    pages_->addWidget(root(rootContext(), pages_));

    connect(&state, &NavigationState::pathChanged, this, &CustomNavigationStack::followPath);
    connect(&state, &NavigationState::presentationChanged, this, &CustomNavigationStack::followPresentation);
    // The signals report later changes only, so routes already in the state are shown here.
    followPath();
    followPresentation();

    auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    back->setContext(Qt::WindowShortcut);
    connect(back, &QShortcut::activated, this, &CustomNavigationStack::goBack);
    // The mouse's back button anywhere over the stack, whichever child is under it.
    qApp->installEventFilter(this);
}

// The sheet is a child of the window, not of the stack, so without this it would stay open after
// the stack is gone.
CustomNavigationStack::~CustomNavigationStack() { closeSheet(); }

ScreenContext CustomNavigationStack::contextWith(std::function<void()> dismiss) const
{
    ScreenContext context = outer_;
    context.navigationState = state_;
    context.dismiss = std::move(dismiss);
    // Captures the guarded state pointer and not the stack, so a screen may call it even after the
    // stack is destroyed.
    context.openWallpaper = [state = state_](qint64 wallpaperId, const OpenWallpaperOptions& options) {
        ZarnKit::clog(ZarnKit::LogLevel::info,
                      [&] { return QStringLiteral("Show wallpaper detail with id: %1").arg(wallpaperId); });
        if (state) state->navigate(NavigationDestination::wallpaperDetail(wallpaperId, options));
    };
    return context;
}

ScreenContext CustomNavigationStack::rootContext() const { return contextWith([] {}); }

ScreenContext CustomNavigationStack::routeContext(qsizetype pathIndex) const
{
    // With the path A, B, C, the page of B has index 1: its dismiss keeps the first 1 route,
    // leaving A. If the path is already that short, the page's route is gone and nothing happens.
    return contextWith([state = state_, pathIndex] {
        if (state && state->path().size() > pathIndex) state->setPath(state->path().first(pathIndex));
    });
}

void CustomNavigationStack::goBack()
{
    if (state_ && !state_->path().isEmpty()) state_->setPath(state_->path().first(state_->path().size() - 1));
}

bool CustomNavigationStack::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sees the events of the whole application, so presses outside this stack are
        // let through, as are presses while only the root is shown.
        if (widget && (widget == this || isAncestorOf(widget)) && state_ && !state_->path().isEmpty()) {
            goBack();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomNavigationStack::followPath()
{
    if (!state_) return;
    const NavigationState::Path& path = state_->path();
    // Counts the leading routes that stay the same, whose pages are kept with their state. Going
    // from A, B, C to A, B, D gives 2: the page of C is dropped and one for D is built.
    qsizetype kept = 0;
    while (kept < shownRoutes_.size() && kept < path.size() && shownRoutes_.at(kept) == path.at(kept)) ++kept;

    while (shownRoutes_.size() > kept) {
        // With the root at index 0, three shown routes put the top page at index 3.
        QWidget* page = pages_->widget(int(shownRoutes_.size()));
        pages_->removeWidget(page);
        // Deletion waits for the event loop, because the change may come from a button on this
        // very page whose handler is still running.
        page->deleteLater();
        shownRoutes_.removeLast();
    }
    for (qsizetype index = kept; index < path.size(); ++index) {
        const ScreenContext context = routeContext(index);
        QWidget* page = destinationView(path.at(index), context, pages_);
        installBackButton(page, context.dismiss);
        pages_->addWidget(page);
        shownRoutes_.append(path.at(index));
    }
    pages_->setCurrentIndex(pages_->count() - 1);
}

void CustomNavigationStack::followPresentation()
{
    if (!state_) return;
    const auto& presentation = state_->presentation();
    // The open sheet already shows this route; building it again would lose its state.
    if (sheet_ && presentation == sheetRoute_) return;
    closeSheet();
    if (!presentation) return;

    auto* sheet = new QDialog(window());
    sheet->setPalette(ZarnUI::darkPalette());
    sheet->setMinimumSize(kSheetMinimumSize);
    sheet->resize(kSheetIdealSize);
    auto* layout = new QVBoxLayout(sheet);
    auto dismiss = [state = state_] {
        if (state) state->setPresentation(std::nullopt);
    };
    layout->addWidget(destinationView(*presentation, contextWith(dismiss), sheet));
    // However the sheet goes away, nothing is presented any more.
    connect(sheet, &QDialog::finished, this, dismiss);
    sheet_ = sheet;
    sheetRoute_ = presentation;
    sheet->open();
}

void CustomNavigationStack::closeSheet()
{
    if (!sheet_) return;
    // The members are cleared before the dialog is touched, so sheet() is already null while it
    // goes away.
    QDialog* sheet = sheet_;
    sheet_ = nullptr;
    sheetRoute_.reset();
    // Cuts the link from finished to dismiss, so that a sheet being replaced cannot clear the
    // presentation that took its place.
    sheet->disconnect(this);
    sheet->hide();
    sheet->deleteLater();
}

}  // namespace Zarn

#include "moc_CustomNavigationStack.cpp"

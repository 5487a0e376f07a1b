/*
 * Builds a page for one wallpaper and keeps its widgets in step with two sources of state, its own
 * store and the shared menu-bar model. Change signals from either lead to small update methods
 * that read the current state afresh, so they may run in any order once the widgets exist.
 * Loading, applying and exporting are coroutines on the page that hold a weak pointer to it and
 * test that pointer after waiting, because the page may be closed meanwhile. Failures of applying
 * and exporting go into the store's action error, whose change signal opens, refreshes or closes a
 * single alert.
 */
#include "WallpaperDetailView.h"

#include "Zarn/Common/ServerText.h"

#include "JpegSavePanel.h"
#include "WallpaperImageDocument.h"

#include "Zarn/Common/ContentUnavailableView.h"
#include "Zarn/Common/DialogLook.h"
#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/FittedImageView.h"
#include "Zarn/Login/CircularProgressIndicator.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/ScreenTitle.h"

#include "ZarnKit/Auth/AuthNotifications.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WorkerTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace Zarn {

namespace {

constexpr int kImageMargin = 20;
constexpr int kBarSpacing = 16;
constexpr int kBarPadding = 16;
constexpr int kButtonSymbolSize = 16;

// The pixmap is drawn once, in the button text colour and pixel ratio the widget has at this
// moment. It does not follow a later palette or screen change; an icon has to be set again for
// that, as updateFavoriteButton and updateApplyButton do on their way.
QIcon symbolIcon(const QString& name, const QWidget* widget)
{
    return QIcon(ZarnUI::SystemSymbol::pixmap(name, kButtonSymbolSize, widget->palette().color(QPalette::ButtonText),
                                              widget->devicePixelRatioF()));
}

// Plain text is set because QLabel otherwise guesses the format, and a name that looks like markup
// would be rendered as such.
QLabel* styledLabel(ZarnUI::TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ZarnUI::font(style));
    return label;
}

}  // namespace

WallpaperDetailView::Services WallpaperDetailView::Services::production()
{
    return {
        .desktop = &MacMenuBarModel::shared(),
        .store = MacWallpaperDetailStore::Dependencies::production(),
        .chooseSavePath = chooseJpegSavePath,
    };
}

// `services.desktop` must not be null: it is dereferenced here and kept as a reference, so the
// model has to outlive the page. The first reloadID_ is made here so that the load on first
// appearance already has an id to compare with.
WallpaperDetailView::WallpaperDetailView(qint64 wallpaperId, OpenWallpaperOptions options, Services services,
                                         QWidget* parent)
    : QWidget(parent),
      wallpaperId_(wallpaperId),
      options_(std::move(options)),
      desktop_(*services.desktop),
      chooseSavePath_(std::move(services.chooseSavePath)),
      store_(new MacWallpaperDetailStore(std::move(services.store), this)),
      reloadID_(QUuid::createUuid())
{
    //: Title of a wallpaper's detail page.
    setWindowTitle(tr("Wallpaper"));
    setObjectName(QStringLiteral("wallpaperDetail"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());

    stage_ = new QStackedWidget(this);
    stage_->setObjectName(QStringLiteral("wallpaperDetail.stage"));
    // Without this the black Window colour set below would not be painted behind the stage's
    // pages.
    stage_->setAutoFillBackground(true);
    QPalette black = stage_->palette();
    black.setColor(QPalette::Window, Qt::black);
    stage_->setPalette(black);
    stage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    loading_ = new QWidget(stage_);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new CircularProgressIndicator(Qt::white, loading_), 0, Qt::AlignHCenter);
    auto* loadingText = styledLabel(ZarnUI::TextStyle::body, loading_);
    //: Shown while a wallpaper's detail loads.
    loadingText->setText(tr("Loading..."));
    loadingText->setAlignment(Qt::AlignHCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch(1);
    stage_->addWidget(loading_);

    unavailable_ = new ContentUnavailableView(QStringLiteral("exclamationmark.triangle"),
                                              //: Shown in place of a wallpaper that could not be loaded.
                                              tr("Unable to Load Wallpaper"),
                                              //: Loads the wallpaper again.
                                              tr("Try Again"), [this] { reload(); }, stage_);
    stage_->addWidget(unavailable_);

    image_ = new FittedImageView(kImageMargin, stage_);
    //: Accessible name of a wallpaper's picture.
    image_->setAccessibleName(tr("Wallpaper"));
    stage_->addWidget(image_);
    // A blank page for the state with no load running, no error and no picture, such as before the
    // first load; just the black stage shows.
    empty_ = new QWidget(stage_);
    stage_->addWidget(empty_);
    layout->addWidget(stage_, 1);
    layout->addWidget(makeBottomBar());

    connect(store_, &MacWallpaperDetailStore::isLoadingChanged, this, &WallpaperDetailView::updateContent);
    connect(store_, &MacWallpaperDetailStore::loadErrorChanged, this, &WallpaperDetailView::updateContent);
    connect(store_, &MacWallpaperDetailStore::imageChanged, this, &WallpaperDetailView::updateContent);
    connect(store_, &MacWallpaperDetailStore::wallpaperChanged, this, &WallpaperDetailView::updateBar);
    connect(store_, &MacWallpaperDetailStore::isFavoriteChanged, this, &WallpaperDetailView::updateFavoriteButton);
    connect(store_, &MacWallpaperDetailStore::isUpdatingFavoriteChanged, this,
            &WallpaperDetailView::updateFavoriteButton);
    connect(store_, &MacWallpaperDetailStore::actionErrorChanged, this, &WallpaperDetailView::updateAlert);
    // The display target is part of the preferences, so the label in the bar is refreshed whenever
    // they change.
    connect(&desktop_, &MacMenuBarModel::preferencesChanged, this, &WallpaperDetailView::updateBar);
    // The id decides about the spinner and isApplying about the enabled state, so both signals
    // lead to the same method.
    connect(&desktop_, &MacMenuBarModel::applyingWallpaperIDChanged, this, &WallpaperDetailView::updateApplyButton);
    connect(&desktop_, &MacMenuBarModel::isApplyingChanged, this, &WallpaperDetailView::updateApplyButton);
    connect(this, &WallpaperDetailView::didApplyChanged, this, &WallpaperDetailView::updateApplyButton);

    // Queued: the sign-in manager finishes its change before the page reloads.
    auto& notifications = Platform::NotificationCenter::defaultCenter();
    for (const QString& name : {ZarnKit::AuthNotifications::userLoggedIn(), ZarnKit::AuthNotifications::userLoggedOut()})
        notifications.addObserver(name, this, [this](const Platform::Notification&) { reload(); }, Qt::QueuedConnection);

    // The signals tell of changes alone, so the first state is filled in by hand. It must come
    // after makeToolbar and makeBottomBar, whose widgets these methods use without a null check.
    updateContent();
    updateBar();
    updateFavoriteButton();
    updateApplyButton();
    // reloadID_ is read when the page appears, not now, so a reload() that came before then does
    // not make this load count as outdated.
    onFirstAppear(this, [this] { runLoad(reloadID_); });
}

// Creates toolbarActions_ and its two buttons. The favourite button gets no text or icon here,
// since updateFavoriteButton sets both according to the store.
QWidget* WallpaperDetailView::makeToolbar()
{
    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(makeScreenTitle(this));
    row->addStretch(1);

    toolbarActions_ = new QWidget(toolbar);
    // The title row keeps its height while the actions are hidden.
    QSizePolicy keepsSpace = toolbarActions_->sizePolicy();
    keepsSpace.setRetainSizeWhenHidden(true);
    toolbarActions_->setSizePolicy(keepsSpace);
    auto* actions = new QHBoxLayout(toolbarActions_);
    actions->setContentsMargins(0, 0, 0, 0);
    favoriteButton_ = new QToolButton(toolbarActions_);
    favoriteButton_->setObjectName(QStringLiteral("wallpaperDetail.favorite"));
    favoriteButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(favoriteButton_, &QToolButton::clicked, this, [this] { store_->toggleFavorite(); });
    actions->addWidget(favoriteButton_);
    saveButton_ = new QToolButton(toolbarActions_);
    saveButton_->setObjectName(QStringLiteral("wallpaperDetail.save"));
    saveButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    //: Saves the wallpaper's picture as a JPEG file.
    saveButton_->setText(tr("Save Image\u2026"));
    saveButton_->setIcon(symbolIcon(QStringLiteral("square.and.arrow.down"), saveButton_));
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // Nobody awaits it here, so a failure has to reach the user through the store's action error.
    connect(saveButton_, &QToolButton::clicked, this, [this] { exportImage(); });
    actions->addWidget(saveButton_);
    row->addWidget(toolbarActions_);
    return toolbar;
}

// Creates the bar with the author, the display target, the spinner and the main button. Their
// texts and visibility come later from updateBar and updateApplyButton, and updateContent hides
// the bar while there is no picture.
QWidget* WallpaperDetailView::makeBottomBar()
{
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("wallpaperDetail.bar"));
    bar_->setAutoFillBackground(true);
    QPalette material = bar_->palette();
    material.setColor(QPalette::Window, ZarnUI::withOpacity(material.color(QPalette::Window).lighter(130), 0.92));
    bar_->setPalette(material);

    auto* row = new QHBoxLayout(bar_);
    row->setSpacing(kBarSpacing);
    row->setContentsMargins(kBarPadding, kBarPadding, kBarPadding, kBarPadding);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    author_ = styledLabel(ZarnUI::TextStyle::headline, bar_);
    author_->setObjectName(QStringLiteral("wallpaperDetail.author"));
    column->addWidget(author_);
    displayTarget_ = styledLabel(ZarnUI::TextStyle::caption, bar_);
    displayTarget_->setObjectName(QStringLiteral("wallpaperDetail.displayTarget"));
    QPalette secondary = displayTarget_->palette();
    secondary.setColor(QPalette::WindowText, ZarnUI::color(ZarnUI::SystemColor::secondary, secondary));
    displayTarget_->setPalette(secondary);
    column->addWidget(displayTarget_);
    row->addLayout(column);
    row->addSpacing(8);
    row->addStretch(1);

    applyProgress_ = new CircularProgressIndicator(palette().color(QPalette::WindowText), bar_);
    applyProgress_->setObjectName(QStringLiteral("wallpaperDetail.applyProgress"));
    row->addWidget(applyProgress_);
    applyButton_ = new QPushButton(bar_);
    applyButton_->setObjectName(QStringLiteral("wallpaperDetail.apply"));
    applyButton_->setDefault(true);
    connect(applyButton_, &QPushButton::clicked, this, [this] { setAsWallpaper(); });
    row->addWidget(applyButton_);
    return bar_;
}

// The store is a child of the page, yet it is deleted by hand: QObject would delete it only after
// this class's members are gone. The weak pointer in runLoad is still set at this point, so it is
// the null id, equal to none that createUuid makes, that keeps loadFinished from being emitted.
WallpaperDetailView::~WallpaperDetailView()
{
    // The store's cancelled load resumes runLoad at once: it must find this
    // page still whole and its load no longer current.
    reloadID_ = QUuid();
    delete store_;
}

// The new id has to be in place before the load starts, because a load that is replaced may resume
// during that call and must find itself outdated.
void WallpaperDetailView::reload()
{
    reloadID_ = QUuid::createUuid();
    runLoad(reloadID_);
}

// `reloadID` is the caller's copy, compared with the member after the wait. If load A began with
// id 1 and reload() has since set id 2, A ends silently and the load with id 2 emits loadFinished.
QCoro::Task<> WallpaperDetailView::runLoad(QUuid reloadID)
{
    const QPointer<WallpaperDetailView> self(this);
    QCoro::Task<> loading = store_->load(wallpaperId_, options_);
    co_await std::move(loading);
    if (self && self->reloadID_ == reloadID) emit self->loadFinished();
}

// Clears the "Wallpaper Set" state first, so the button falls back to its normal text while the
// change runs and stays so if it fails. There are three endings: an exception shows its own
// description, a change that missed some displays shows the model's status, and a full success
// sets didApply_. With two displays and one failing, the model has already stored "Failed on 1
// display(s)." when it returns, and didApply_ stays false.
QCoro::Task<> WallpaperDetailView::setAsWallpaper()
{
    const QPointer<WallpaperDetailView> self(this);
    setDidApply(false);
    std::optional<ZarnKit::WallpaperApplyResult> result;
    std::exception_ptr failure;
    // The exception is carried out of the handler, so that one test of `self` covers success and
    // failure before any member is touched.
    try {
        QCoro::Task<ZarnKit::WallpaperApplyResult> applying =
            desktop_.applyWallpaper(wallpaperId_, std::nullopt, ZarnKit::ZarnAnalytics::MacApplyOrigin::detail);
        result = co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Without a failure `result` holds a value, which is why the next branch reads it unchecked.
    if (failure)
        store_->setActionError(Platform::localizedDescriptionOf(failure));
    else if (!result->failedDisplays().isEmpty())
        // The tray's error line; without one, no alert.
        store_->setActionError(desktop_.statusMessage());
    else
        setDidApply(true);
}

// Runs in three steps: encode on a worker, ask for a path, write on a worker. Encoding comes
// first, so a picture that cannot be encoded is reported before the user is asked for a file name.
// Cancelling the dialog ends the export without a message.
QCoro::Task<> WallpaperDetailView::exportImage()
{
    const QPointer<WallpaperDetailView> self(this);
    //: Shown when the wallpaper's picture cannot be saved as a JPEG file.
    const QString unableToSave = tr("Unable to Save Image");
    // A QImage copy shares its pixels and is cheap. Holding one here keeps the export on this
    // picture even if the store gets another during the wait.
    const QImage image = store_->image();
    QCoro::Task<std::optional<WallpaperImageDocument>> encoding =
        Platform::runOnWorker([image] { return WallpaperImageDocument::fromImage(image); });
    const std::optional<WallpaperImageDocument> document = co_await std::move(encoding);
    if (!self) co_return;
    if (!document) {
        store_->setActionError(unableToSave);
        co_return;
    }
    // The proposed name has no extension. For wallpaper 42 it is "Zarn-42", and savedPath below
    // turns a chosen "/tmp/Zarn-42" into "/tmp/Zarn-42.jpg".
    QCoro::Task<std::optional<QString>> choosing = chooseSavePath_(this, QStringLiteral("Zarn-%1").arg(wallpaperId_));
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!self || !chosen) co_return;
    const QString path = WallpaperImageDocument::savedPath(*chosen);
    QCoro::Task<std::optional<QString>> writing =
        Platform::runOnWorker([document = *document, path] { return document.write(path); });
    const std::optional<QString> failure = co_await std::move(writing);
    if (self && failure) store_->setActionError(failure);
}

// std::exchange returns the old value, so the signal goes out just on a real change, with
// didApply_ already updated for its listeners.
void WallpaperDetailView::setDidApply(bool value)
{
    if (std::exchange(didApply_, value) != value) emit didApplyChanged(value);
}

// The order of the tests is the priority: a running load hides an older error or picture, and an
// error hides a picture. The bar and the toolbar actions depend on the picture alone, so they stay
// during a reload for as long as the store still holds one.
void WallpaperDetailView::updateContent()
{
    const bool hasImage = !store_->image().isNull();
    if (store_->isLoading()) {
        stage_->setCurrentWidget(loading_);
    } else if (const std::optional<QString>& error = store_->loadError()) {
        unavailable_->setDescription(*error);
        stage_->setCurrentWidget(unavailable_);
    } else if (hasImage) {
        stage_->setCurrentWidget(image_);
    } else {
        stage_->setCurrentWidget(empty_);
    }
    // Passed on in each state, null included, so the view also learns that the store has dropped
    // its picture.
    image_->setImage(store_->image());
    bar_->setVisible(hasImage);
    toolbarActions_->setVisible(hasImage);
}

void WallpaperDetailView::updateBar()
{
    const auto& wallpaper = store_->wallpaper();
    // A name is shown only when the wallpaper is loaded, has an author and that author allows the
    // name to be shown; otherwise the label is emptied and hidden.
    const bool showsAuthor = wallpaper && wallpaper->author && wallpaper->author->showName;
    author_->setText(showsAuthor ? shownServerLabel(wallpaper->author->name) : QString());
    author_->setVisible(showsAuthor);
    displayTarget_->setText(desktop_.displayTarget().title());
}

void WallpaperDetailView::updateFavoriteButton()
{
    const bool favorite = store_->isFavorite();
    //: Toolbar button of a wallpaper's detail page.
    favoriteButton_->setText(favorite ? tr("Remove Favorite") : tr("Add Favorite"));
    favoriteButton_->setIcon(symbolIcon(favorite ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark"),
                                        favoriteButton_));
    // Disabled while a change is under way, so a second click cannot call toggleFavorite
    // meanwhile.
    favoriteButton_->setEnabled(!store_->isUpdatingFavorite());
}

// The spinner belongs to this page's wallpaper, the enabled state to the whole model. If the menu
// sets wallpaper 9 while this page shows 7, the button is disabled but no spinner appears; an
// empty id equals no wallpaper, so the spinner is hidden then too.
void WallpaperDetailView::updateApplyButton()
{
    applyProgress_->setVisible(desktop_.applyingWallpaperID() == wallpaperId_);
    //: The main button of a wallpaper's detail page, before and after it was set.
    applyButton_->setText(didApply_ ? tr("Wallpaper Set") : tr("Set as Wallpaper"));
    applyButton_->setIcon(symbolIcon(didApply_ ? QStringLiteral("checkmark") : QStringLiteral("desktopcomputer"),
                                     applyButton_));
    applyButton_->setEnabled(!desktop_.isApplying());
}

// Keeps at most one alert. A first error opens it, a further error while it is open replaces its
// text, and a cleared error closes it.
void WallpaperDetailView::updateAlert()
{
    const std::optional<QString>& error = store_->actionError();
    if (!error) {
        if (alert_) alert_->close();
        return;
    }
    if (!alert_) {
        auto* alert = new QMessageBox(this);
        matchParentLook(alert);
        // The alert deletes itself when closed; alert_ is a QPointer, so it cannot be left
        // dangling.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setObjectName(QStringLiteral("wallpaperDetail.alert"));
        alert->setIcon(QMessageBox::Warning);
        //: Title of the alert of a wallpaper's detail page.
        alert->setWindowTitle(tr("Error"));
        alert->setTextFormat(Qt::PlainText);
        alert->setStandardButtons(QMessageBox::Ok);
        alert->setWindowModality(Qt::WindowModal);
        // However the alert goes, the failure has been seen.
        connect(alert, &QMessageBox::finished, this, [this] {
            // Must be cleared before the error: setActionError can lead straight back to
            // updateAlert, which would otherwise find an alert that is already finishing and close
            // it again.
            alert_ = nullptr;
            store_->setActionError(std::nullopt);
        });
        alert_ = alert;
        alert->setText(*error);
        // open() returns at once, unlike exec(), so no nested event loop runs inside the store's
        // signal.
        alert->open();
        return;
    }
    alert_->setText(*error);
}

}  // namespace Zarn

#include "moc_WallpaperDetailView.cpp"

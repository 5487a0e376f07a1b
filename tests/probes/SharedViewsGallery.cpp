// Shows the shared view pieces in one window against an in-process catalogue
// server and saves a screenshot of it once every thumbnail has loaded (or
// failed), for a person to look at.
//
//   zarn-shared-views-gallery OUTPUT.png
#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/ForceColorScheme.h"
#include "Zarn/Common/NavigationButton.h"
#include "Zarn/Common/PulseShimmerModifier.h"
#include "Zarn/Common/PulseView.h"
#include "Zarn/Common/WallpaperImageView.h"

#include "ZarnUI/AutoGridView.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include "CatalogueServer.h"
#include "CatalogueFault.h"
#include "ImageRoutes.h"

#include <QApplication>
#include <QGridLayout>
#include <QtMath>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace Zarn;

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps QLabel from guessing whether the string is markup, so a heading is shown
    // exactly as passed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ZarnUI::font(ZarnUI::TextStyle::headline));
    return label;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt takes the options it knows, such as -platform, out of the arguments first, so a valid
    // call leaves two: the program and the output path.
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: zarn-shared-views-gallery OUTPUT.png\n");
        return 2;
    }
    const QString output = app.arguments().at(1);
    ZarnTesting::CatalogueServer server(QByteArrayLiteral("gallery-secret-0123456789abcdefgh"));
    const QUrl origin = server.start();
    // The fault is in place before any view exists, so the first request for picture 404 already
    // meets it.
    server.setFault(QStringLiteral("/images/404"), ZarnTesting::CatalogueFault::withStatus(404));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Shared views"));
    forceColorScheme(&window, ColorScheme::dark);
    auto* layout = new QHBoxLayout(&window);
    auto* left = new QVBoxLayout;
    layout->addLayout(left, 3);

    left->addWidget(heading(QStringLiteral("Thumbnails"), &window));
    // One entry per grid cell, in order: the builder below looks its text up by cell index, and
    // the poll takes the length, ten, as the number of cells to wait for.
    const QList<std::optional<QString>> texts = {
        ZarnTesting::imageURL(origin, 1, {600, 400}),
        ZarnTesting::imageURL(origin, 2, {600, 400}) + QStringLiteral("&sign=x"),
        ZarnTesting::imageURL(origin, 3, {400, 600}),
        ZarnTesting::imageURL(origin, 4, {6016, 3384}),
        ZarnTesting::imageURL(origin, 404, {600, 400}),  // fails: keeps pulsing
        QStringLiteral("HTTP://127.0.0.1/x"),            // an asset name nobody has: nothing
        QString(),                                        // grey
        std::nullopt,                                     // grey
        ZarnTesting::imageURL(origin, 5, {600, 400}),
        ZarnTesting::imageURL(origin, 6, {600, 400}),
    };
    // Counts remote thumbnails still loading. The grid's builder raises it, loadFinished lowers it
    // and the poll at the end reads it. It is also zero before any cell is built, so zero alone
    // does not mean that the loading is over.
    int pending = 0;
    // The favourites grid's shape: cells two thirds as high as wide.
    auto* grid = new ZarnUI::AutoGridView(2.0 / 3.0, 0.3, 120, [&](qsizetype index, double width, double height, QWidget* parent) {
        auto* view = new WallpaperImageView(texts.at(index), std::nullopt, std::nullopt, false, [] {}, parent);
        view->resize(qRound(width), qRound(height));
        // Only a view on the remote layer is counted. Counting one that never emits loadFinished,
        // such as a grey cell with nothing to fetch, would keep the count above zero and the
        // screenshot would never be taken. The count also relies on one loadFinished per counted
        // view.
        if (view->layer() == WallpaperImageView::Layer::remote) {
            ++pending;
            QObject::connect(view, &WallpaperImageView::loadFinished, &app, [&pending] { --pending; });
        }
        return view;
    }, &window);
    grid->setContainerSize(QSizeF(640, 520));
    grid->setItemCount(texts.size());
    // Read after the container size and the item count are set, so the height can reflect both.
    // Rounding up keeps a fractional height from cutting off the last row.
    grid->setFixedSize(640, qCeil(grid->gridHeight()));
    left->addWidget(grid);

    left->addWidget(heading(QStringLiteral("Placeholders and buttons"), &window));
    auto* placeholders = new QHBoxLayout;
    auto* pulse = new PulseView(new GreyRectangle, &window);
    pulse->setFixedSize(150, 100);
    placeholders->addWidget(pulse);
    auto* skeleton = new GreyRectangle(&window);
    // The same size as the pulsing rectangle beside it, so the two effects can be compared
    // directly.
    skeleton->setFixedSize(150, 100);
    PulseShimmerModifier::apply(skeleton);
    placeholders->addWidget(skeleton);
    placeholders->addWidget(new NavigationButton(QStringLiteral("xmark"), QBrush(Qt::red), [] {}, &window));
    placeholders->addWidget(new NavigationButton(QStringLiteral("dice"), QBrush(Qt::red), [] {}, &window));
    placeholders->addStretch(1);
    left->addLayout(placeholders);

    left->addWidget(heading(QStringLiteral("Symbols"), &window));
    auto* symbols = new QGridLayout;
    const QStringList names = ZarnUI::SystemSymbol::names();
    for (int i = 0; i < names.size(); ++i) {
        auto* label = new QLabel(&window);
        // Drawn for the label's device pixel ratio so the symbols stay sharp on a scaled display,
        // and in white to show up on the dark window.
        label->setPixmap(ZarnUI::SystemSymbol::pixmap(names.at(i), 24, Qt::white, label->devicePixelRatioF()));
        label->setToolTip(names.at(i));
        // Twelve symbols to a row: index 25 lands in row 2, column 1, both counted from zero.
        symbols->addWidget(label, i / 12, i % 12);
    }
    left->addLayout(symbols);
    left->addStretch(1);

    auto* error = new ErrorView(ErrorViewState::defaultAPIError, [] {}, &window);
    error->setMinimumWidth(300);
    // Stretch 2 against the left column's 3 shares the spare width between the columns in that
    // proportion.
    layout->addWidget(error, 2);

    window.resize(1020, 700);
    window.show();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Both conditions are needed. With eight of the ten cells built and their pictures loaded,
        // pending is zero, but the two missing cells may still start loads of their own.
        if (pending > 0 || grid->cellCount() < texts.size()) return;
        // Stopped first, so that no later tick can queue a second screenshot.
        poll.stop();
        // One more turn of the loop so the last pictures are painted.
        QTimer::singleShot(0, &app, [&] {
            // The grab renders the widget tree itself rather than copying the screen, so windows
            // lying on top do not matter. The format is named, so the file is a PNG whatever its
            // suffix.
            const bool saved = window.grab().save(output, "PNG");
            std::printf("%s %s\n", saved ? "saved" : "failed", qPrintable(output));
            // This value is what exec() returns and so becomes the exit status: 0 when saved, 1
            // when the file could not be written.
            app.exit(saved ? 0 : 1);
        });
    });
    poll.start(50);
    return app.exec();
}

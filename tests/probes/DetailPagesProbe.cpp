// Shows the tag and collection detail pages of the local catalogue in a
// navigation stack and saves each as "<name>.png" in the folder given, once
// its pictures have loaded (or failed), for looking at them:
//   tag-detail.png, collection-detail.png, collection-detail-scrolled.png.
//
//   zarn-detail-pages-probe FOLDER
#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Common/RemotePicture.h"
#include "Zarn/Library/CollectionDetailContentView.h"
#include "Zarn/Library/ParallaxHeaderView.h"
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"

#include "ZarnUI/AutoGridView.h"

#include "Zarn/Common/WallpaperImageView.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using Zarn::CollectionDetailContentView;

CollectionDetailContentView* shownContent(Zarn::CustomNavigationStack& stack)
{
    QWidget* top = stack.pages()->currentWidget();
    return top ? top->findChild<CollectionDetailContentView*>() : nullptr;
}

// Whether the page has its data, its texts show and every picture it shows
// has come or failed.
bool settled(CollectionDetailContentView* content)
{
    if (!content || !content->grid() || content->grid()->cellCount() == 0) return false;
    if (content->headerImage()) {
        const Zarn::RemotePicture& picture = content->headerImage()->picture();
        if (picture.image().isNull() && !picture.hasFailed()) return false;
    }
    for (const auto* thumbnail : content->findChildren<Zarn::WallpaperImageView*>())
        if (thumbnail->isVisible() && thumbnail->isShowingPlaceholder()) return false;
    for (const auto* markdown : content->findChildren<Zarn::MarkdownView*>())
        if (markdown->isRendering()) return false;
    return true;
}

bool save(Zarn::CustomNavigationStack& stack, const QString& folder, const QString& name)
{
    if (!QTest::qWaitFor([&] { return settled(shownContent(stack)); }, 20000)) {
        qCritical("%s did not settle", qPrintable(name));
        return false;
    }
    QTest::qWait(100);  // one more paint
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = stack.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "failed", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qCritical("usage: zarn-detail-pages-probe <folder>");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    ZarnTest::TestEnvironment environment;
    ZarnTest::CatalogueFixture catalogue;

    Zarn::NavigationState state;
    Zarn::CustomNavigationStack stack(state, [](const Zarn::ScreenContext&, QWidget* parent) { return new QWidget(parent); });
    stack.resize(900, 760);
    stack.show();
    if (!QTest::qWaitForWindowExposed(&stack)) return 1;

    using Analytics = ZarnKit::ZarnAnalytics;
    state.navigate(Zarn::NavigationDestination::tagDetail(101, QStringLiteral("Nature"), 2,
                                                          Analytics::ViewTagDetailFrom{Analytics::ViewTagDetailFrom::Tags{QStringLiteral("library")}}));
    bool saved = save(stack, folder, QStringLiteral("tag-detail"));
    state.setPath({});
    state.navigate(Zarn::NavigationDestination::collectionDetail(QStringLiteral("nature"),
                                                                 Analytics::ViewCollectionDetailFrom::collections));
    saved = save(stack, folder, QStringLiteral("collection-detail")) && saved;
    // Scrolled up by 100: the header image at half its opacity.
    stack.resize(900, 520);
    if (CollectionDetailContentView* content = shownContent(stack)) {
        QTest::qWait(50);
        content->scrollArea()->verticalScrollBar()->setValue(100);
        saved = save(stack, folder, QStringLiteral("collection-detail-scrolled")) && saved;
    }
    return saved ? 0 : 1;
}

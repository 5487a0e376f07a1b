// Shows the settings screens in a navigation stack on the current display
// and saves each as "<name>.png" in the folder given, for looking at them:
// About at the stack's root, then What's New pushed onto it, then What's New
// as a root. The program runs in a throw-away home with an update service
// that can check.
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenFactory.h"
#include "Zarn/Settings/AboutView.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "Platform/Bundle.h"
#include "Platform/Keychain.h"
#include "Platform/SoftwareUpdater.h"
#include "ZarnKit/AppConfig.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace {

// An updater that is always ready to check, so the About pane shows its
// update row.
class ReadyUpdater final : public Platform::SoftwareUpdater {
public:
    void start() override {}
    bool canCheckForUpdates() const override { return true; }
    QDateTime lastUpdateCheckDate() const override { return {}; }
    CheckStart checkForUpdates() override { return CheckStart::refused; }
};

bool save(QWidget& window, const QString& folder, const QString& name)
{
    QTest::qWait(200);  // let the pages lay themselves out and paint
    return window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qCritical("usage: zarn-screens-probe <folder>");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    ZarnTest::TestEnvironment environment;
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    ZarnKit::initializeApp(std::make_shared<ZarnKit::MainAppConfig>());

    Platform::Bundle::main().setInfoForTesting(
        {{QStringLiteral("CFBundleShortVersionString"), Platform::Bundle::main().infoValue("CFBundleShortVersionString")},
         {QStringLiteral("CFBundleVersion"), QStringLiteral("120")},
         {QStringLiteral("CFBundleName"), QStringLiteral("Zarn")},
         {QStringLiteral("ZarnUpdateFeedURL"), QStringLiteral("https://127.0.0.1/feed")},
         {QStringLiteral("ZarnUpdatePublicKey"), QStringLiteral("key")}});
    Zarn::AppUpdateService updates(Platform::Bundle::main(),
                                   [](Platform::UpdateUserDriverDelegate&) { return std::make_shared<ReadyUpdater>(); });

    Zarn::NavigationState state;
    Zarn::CustomNavigationStack stack(state, [&](const Zarn::ScreenContext& context, QWidget* parent) {
        return new Zarn::AboutView(context, updates, parent);
    });
    stack.resize(720, 620);
    stack.show();
    if (!QTest::qWaitForWindowExposed(&stack)) return 1;
    bool saved = save(stack, folder, QStringLiteral("about"));
    state.navigate(Zarn::NavigationDestination::releaseNotes());
    saved = save(stack, folder, QStringLiteral("whats-new")) && saved;
    // The notes as the root of a stack of their own carry the close button.
    Zarn::NavigationState sheetState;
    Zarn::CustomNavigationStack sheet(sheetState, &Zarn::ScreenFactory::releaseNotesView);
    sheet.resize(640, 520);
    sheet.show();
    if (!QTest::qWaitForWindowExposed(&sheet)) return 1;
    saved = save(sheet, folder, QStringLiteral("whats-new-root")) && saved;
    return saved ? 0 : 1;
}

// Shows the settings screens in a navigation stack on the current display
// and saves each as "<name>.png" in the folder given, for looking at them:
// About at the stack's root, then What's New pushed onto it. The program runs
// in a throw-away home with an update service that can check.
#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenFactory.h"

#include "Platform/Keychain.h"
#include "ZarnKit/AppConfig.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace {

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

    Zarn::NavigationState state;
    Zarn::CustomNavigationStack stack(state, [](const Zarn::ScreenContext& context, QWidget* parent) {
        return Zarn::ScreenFactory::aboutView(context, parent);
    });
    stack.resize(720, 620);
    stack.show();
    if (!QTest::qWaitForWindowExposed(&stack)) return 1;
    bool saved = save(stack, folder, QStringLiteral("about"));
    state.navigate(Zarn::NavigationDestination::releaseNotes());
    saved = save(stack, folder, QStringLiteral("whats-new")) && saved;
    return saved ? 0 : 1;
}

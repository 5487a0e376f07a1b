// The settings router and the settings command that posts on it.
#include "Zarn/Shell/MacSettingsRouter.h"
#include "Zarn/Shell/ZarnSettingsCommands.h"

#include "tests/support/GuardedTestMain.h"

#include <QAction>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using Zarn::MacSettingsRouter;
using ZarnKit::MacSettingsRoute;

// Lets the route be used as a test data column and be read back with QFETCH. It has to stand
// outside any namespace.
Q_DECLARE_METATYPE(MacSettingsRoute)

namespace {
// Unpacks the first argument of each recorded signal, oldest first.
QList<MacSettingsRouter::Request> requestsOf(const QSignalSpy& spy)
{
    QList<MacSettingsRouter::Request> requests;
    for (const auto& arguments : spy) requests.append(arguments.at(0).value<MacSettingsRouter::Request>());
    return requests;
}
}  // namespace

// Only the first test touches the shared router. The others post on a local one, so no request
// carries over between tests.
class MacSettingsRouterTest : public QObject {
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments as QVariant, so the type is registered before the first
    // spy is made.
    void initTestCase() { qRegisterMetaType<MacSettingsRouter::Request>(); }

    void sharedRouterStartsWithoutARequest()
    {
        QCOMPARE(&MacSettingsRouter::shared(), &MacSettingsRouter::shared());
        // Holds only as long as nothing in this program posts on the shared router before this
        // test.
        QVERIFY(!MacSettingsRouter::shared().request().has_value());
    }

    void everyPostIsANewRequest_data()
    {
        QTest::addColumn<MacSettingsRoute>("first");
        QTest::addColumn<MacSettingsRoute>("second");
        // Posting the same route again must still count as a new request, not be dropped as
        // unchanged.
        QTest::newRow("about twice") << MacSettingsRoute::about << MacSettingsRoute::about;
        QTest::newRow("root twice") << MacSettingsRoute::root << MacSettingsRoute::root;
        QTest::newRow("login then about") << MacSettingsRoute::login << MacSettingsRoute::about;
    }

    void everyPostIsANewRequest()
    {
        QFETCH(MacSettingsRoute, first);
        QFETCH(MacSettingsRoute, second);
        MacSettingsRouter router;
        QSignalSpy spy(&router, &MacSettingsRouter::requestChanged);
        router.post(first);
        router.post(second);

        const auto requests = requestsOf(spy);
        // Nothing waits after the posts, so the signal must be emitted inside post().
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).route, first);
        QCOMPARE(requests.at(1).route, second);
        QVERIFY(!requests.at(0).id.isNull());
        // In the rows that post one route twice, the id is all that tells the two requests apart.
        QVERIFY(requests.at(0).id != requests.at(1).id);
        // The latest stays current.
        QVERIFY(router.request().has_value());
        QCOMPARE(router.request()->id, requests.at(1).id);
    }

    void settingsActionPostsRoot()
    {
        MacSettingsRouter router;
        QWidget window;
        QAction* action = Zarn::ZarnSettingsCommands::makeSettingsAction(&window, router);
        QCOMPARE(action->text(), QString::fromUtf8("Settings\u2026"));
        // Checks the code point itself: one ellipsis character, not three dots.
        QCOMPARE(action->text().back(), QChar(0x2026));
        QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

        QSignalSpy spy(&router, &MacSettingsRouter::requestChanged);
        // Starts from another route, so the expected sequence is about, root, root and the
        // triggers visibly change it.
        router.post(MacSettingsRoute::about);
        action->trigger();
        action->trigger();
        const auto requests = requestsOf(spy);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(1).route, MacSettingsRoute::root);
        QCOMPARE(requests.at(2).route, MacSettingsRoute::root);
        QVERIFY(requests.at(1).id != requests.at(2).id);
    }

    void controlCommaPostsRootFromAnyWindow()
    {
        MacSettingsRouter router;
        QWidget owner;
        // The action is added to the owner only. For the key to work in the other window, its
        // shortcut must not be limited to the owner.
        owner.addAction(Zarn::ZarnSettingsCommands::makeSettingsAction(&owner, router));
        owner.show();
        // Another window of the program has the focus.
        QWidget other;
        other.show();
        other.activateWindow();
        // Shortcuts depend on which window is active, so the key is sent only once the other
        // window is.
        QVERIFY(QTest::qWaitForWindowActive(&other));

        QSignalSpy spy(&router, &MacSettingsRouter::requestChanged);
        QTest::keyClick(&other, Qt::Key_Comma, Qt::ControlModifier);
        // Checked before the request is read below, since without a post there would be none to
        // dereference.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(router.request()->route, MacSettingsRoute::root);
    }
};

ZARN_TEST_MAIN(MacSettingsRouterTest)
#include "tst_MacSettingsRouter.moc"

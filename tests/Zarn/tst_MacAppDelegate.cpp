// The activation rule, opened addresses, reopen and the settings opener, in
// this process with Qt's offscreen platform.
#include "FakeActivation.h"

#include "Zarn/Shell/ActivationPolicy.h"
#include "Zarn/Shell/MacAppDelegate.h"
#include "Zarn/Shell/OpenedUrl.h"
#include "Zarn/Shell/WindowListActivation.h"

#include "ZarnKit/Auth/AccountSession.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using Zarn::ActivationPolicy;
using Zarn::ApplicationWindow;
using ZarnKit::MacSettingsRoute;

Q_DECLARE_METATYPE(ApplicationWindow)
Q_DECLARE_METATYPE(QList<ApplicationWindow>)
Q_DECLARE_METATYPE(ActivationPolicy)
Q_DECLARE_METATYPE(std::optional<MacSettingsRoute>)

namespace {

// Records the addresses handed to the sign-in side.
class RecordingSession final : public ZarnKit::AccountSession {
public:
    QList<QUrl> handled;
    bool isAuthenticated() const override { return false; }
    std::optional<QString> name() const override { return std::nullopt; }
    std::optional<QString> email() const override { return std::nullopt; }
    std::optional<QString> phoneNumber() const override { return std::nullopt; }
    QCoro::Task<> logOut() override { co_return; }
    QCoro::Task<> refreshProfileSilently() override { co_return; }
    void handleOpenedUrl(const QUrl& url) override { handled.append(url); }
};

constexpr ApplicationWindow kMainWindow{true, true, true};

}  // namespace

class MacAppDelegateTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<FakeActivation> activation_;

private slots:
    void init()
    {
        activation_ = std::make_shared<FakeActivation>();
        Zarn::ApplicationActivation::setCurrent(activation_);
        Zarn::foregroundHoldCount = 0;
    }

    void cleanup()
    {
        Zarn::ApplicationActivation::setCurrent(nullptr);
        ZarnKit::AccountSession::setCurrent(nullptr);
        Zarn::foregroundHoldCount = 0;
    }

    void activationRule_data()
    {
        QTest::addColumn<int>("holds");
        QTest::addColumn<QList<ApplicationWindow>>("windows");
        QTest::addColumn<ActivationPolicy>("current");
        QTest::addColumn<ActivationPolicy>("expected");
        QTest::addColumn<int>("activations");

        const auto regular = ActivationPolicy::regular;
        const auto accessory = ActivationPolicy::accessory;
        const QList<ApplicationWindow> none;
        QTest::newRow("launch: no window, no hold") << 0 << none << regular << accessory << 0;
        QTest::newRow("main window shows") << 0 << QList{kMainWindow} << accessory << regular << 1;
        QTest::newRow("main window after others") << 0 << QList<ApplicationWindow>{{false, true, true}, kMainWindow}
                                                  << accessory << regular << 1;
        QTest::newRow("hidden window") << 0 << QList<ApplicationWindow>{{true, true, false}} << regular << accessory << 0;
        QTest::newRow("window without title bar") << 0 << QList<ApplicationWindow>{{true, false, true}} << regular
                                                  << accessory << 0;
        QTest::newRow("window that cannot become main") << 0 << QList<ApplicationWindow>{{false, true, true}}
                                                        << regular << accessory << 0;
        QTest::newRow("hold without window") << 1 << none << accessory << regular << 1;
        QTest::newRow("hold while regular") << 2 << none << regular << regular << 0;
        QTest::newRow("already regular") << 0 << QList{kMainWindow} << regular << regular << 0;
        QTest::newRow("already accessory") << 0 << none << accessory << accessory << 0;
    }

    void activationRule()
    {
        QFETCH(int, holds);
        QFETCH(QList<ApplicationWindow>, windows);
        QFETCH(ActivationPolicy, current);
        QFETCH(ActivationPolicy, expected);
        QFETCH(int, activations);
        Zarn::foregroundHoldCount = holds;
        activation_->windowList = windows;
        activation_->policy = current;

        Zarn::updateActivationPolicy();

        QCOMPARE(activation_->policy, expected);
        QCOMPARE(activation_->policySets, current == expected ? 0 : 1);
        QCOMPARE(activation_->activations, activations);
    }

    // What the production layer reports of real windows.
    void windowListOfRealWindows_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("counts");
        QTest::newRow("window") << int(Qt::Window) << true << true;
        QTest::newRow("dialog") << int(Qt::Dialog) << true << true;
        QTest::newRow("hidden window") << int(Qt::Window) << false << false;
        QTest::newRow("frameless window") << int(Qt::Window | Qt::FramelessWindowHint) << true << false;
        QTest::newRow("popup menu") << int(Qt::Popup) << true << false;
        QTest::newRow("tool window") << int(Qt::Tool) << true << false;
        QTest::newRow("tooltip") << int(Qt::ToolTip) << true << false;
    }

    void windowListOfRealWindows()
    {
        QFETCH(int, flags);
        QFETCH(bool, shown);
        QFETCH(bool, counts);
        Zarn::ApplicationActivation::setCurrent(std::make_shared<Zarn::WindowListActivation>());
        QWindow window;
        window.setFlags(Qt::WindowFlags(flags));
        window.resize(200, 100);
        if (shown) window.show();
        QCOMPARE(Zarn::hasVisibleMainWindow(), counts);
    }

    // The production layer with a real window: activating it makes the
    // application regular, closing it an accessory again.
    void windowActivationAndClosing()
    {
        auto windows = std::make_shared<Zarn::WindowListActivation>();
        Zarn::ApplicationActivation::setCurrent(windows);
        Zarn::MacAppDelegate delegate([] {});
        delegate.applicationDidFinishLaunching();
        QCOMPARE(windows->activationPolicy(), ActivationPolicy::accessory);

        QWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QTRY_COMPARE(windows->activationPolicy(), ActivationPolicy::regular);

        window.close();
        QTRY_COMPARE(windows->activationPolicy(), ActivationPolicy::accessory);
    }

    // Qt's quit on the last window closed is a posted event; a call queued
    // after the window closed runs only when the program did not quit.
    void closingTheLastWindowDoesNotQuit()
    {
        Zarn::MacAppDelegate delegate([] {});
        delegate.applicationDidFinishLaunching();
        QWindow window;
        window.resize(200, 100);
        window.show();
        QTimer::singleShot(0, &window, [&window] {
            window.close();
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(42); }, Qt::QueuedConnection);
        });
        QCOMPARE(QCoreApplication::exec(), 42);
    }

    void openedUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<MacSettingsRoute>>("route");
        QTest::addColumn<QString>("logged");  // the address as the log shows it

        using Route = std::optional<MacSettingsRoute>;
        QTest::newRow("about") << "zarn://settings/about" << true << Route(MacSettingsRoute::about)
                               << "zarn://settings/about";
        QTest::newRow("root") << "zarn://settings/" << true << Route(MacSettingsRoute::root) << "zarn://settings/";
        QTest::newRow("root without path") << "zarn://settings" << true << Route(MacSettingsRoute::root)
                                           << "zarn://settings";
        QTest::newRow("scheme and host in capitals") << "ZARN://SETTINGS/login" << true
                                                     << Route(MacSettingsRoute::login) << "zarn://settings/login";
        QTest::newRow("route with a query goes to sign-in") << "zarn://settings/about?secret=1" << true << Route()
                                                            << "zarn://settings/about";
        QTest::newRow("sign-in redirect") << "zarn://callback?code=secret&state=s#secret" << true << Route()
                                          << "zarn://callback";
        QTest::newRow("user information") << "zarn://me:secret@settings/about" << true << Route()
                                          << "zarn://settings/about";
        QTest::newRow("web address") << "https://example.com/p?token=secret" << false << Route()
                                     << "https://example.com/p";
        QTest::newRow("web address with user") << "https://me:secret@example.com/#secret" << false << Route()
                                               << "https://example.com/";
        QTest::newRow("file") << "file:///etc/passwd" << false << Route() << "file:///etc/passwd";
        QTest::newRow("leading blank") << " zarn://settings/about" << false << Route()
                                     << "(an unreadable text of 22 characters)";
        QTest::newRow("longer scheme") << "zarnx://settings" << false << Route() << "zarnx://settings";
        QTest::newRow("Kelvin sign is no k") << "zar\u212A://settings" << false << Route() << "";
        QTest::newRow("blank inside") << "zarn://settings/ab out" << false << Route() << "";
        QTest::newRow("not a URL") << "settings" << false << Route() << "settings";
        QTest::newRow("too long") << "zarn://callback?code=" + QString(9000, u'x') << false << Route()
                                  << "(an unreadable text of 9021 characters)";
        QTest::newRow("a long path is logged cut") << "zarn://callback/" + QString(8000, u'x') << true << Route()
                                                   << "zarn://callback/" + QString(240, u'x') + "… (8016 characters)";
    }

    void openedUrls()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(std::optional<MacSettingsRoute>, route);
        QFETCH(QString, logged);
        auto session = std::make_shared<RecordingSession>();
        ZarnKit::AccountSession::setCurrent(session);
        Zarn::MacSettingsRouter router;
        QSignalSpy posts(&router, &Zarn::MacSettingsRouter::requestChanged);
        const auto log = ZarnTest::LogCapture::install();
        Zarn::MacAppDelegate delegate([] {}, router);

        QCOMPARE(delegate.applicationOpen({text}), accepted);

        QCOMPARE(posts.size(), route ? 1 : 0);
        if (route) QCOMPARE(router.request()->route, *route);
        QCOMPARE(session->handled.size(), accepted && !route ? 1 : 0);
        const QStringList lines = log->messages(Platform::LogFlag::info) + log->messages(Platform::LogFlag::error);
        QCOMPARE(lines.size(), 1);
        if (!logged.isEmpty()) {
            const QString expected = accepted ? QStringLiteral("application open url: ") + logged
                                              : QStringLiteral("Refused to open ") + logged +
                                                    QStringLiteral(": only zarn: addresses are opened");
            QCOMPARE(lines.front(), expected);
        }
        QVERIFY2(!lines.front().contains(u"secret"), qPrintable(lines.front()));
    }

    void severalUrlsAreHandledInOrder()
    {
        auto session = std::make_shared<RecordingSession>();
        ZarnKit::AccountSession::setCurrent(session);
        Zarn::MacSettingsRouter router;
        QList<MacSettingsRoute> routes;
        connect(&router, &Zarn::MacSettingsRouter::requestChanged, this,
                [&](const Zarn::MacSettingsRouter::Request& request) { routes.append(request.route); });
        Zarn::MacAppDelegate delegate([] {}, router);

        QVERIFY(!delegate.applicationOpen({"zarn://settings/login", "https://example.com", "zarn://callback?code=1",
                                           "zarn://settings/about"}));

        QCOMPARE(routes, (QList{MacSettingsRoute::login, MacSettingsRoute::about}));
        QCOMPARE(session->handled, QList{QUrl("zarn://callback?code=1")});
    }

    // One call opens its first addresses only, and says so in one line.
    void aCallOpensABoundedNumberOfAddresses()
    {
        auto session = std::make_shared<RecordingSession>();
        ZarnKit::AccountSession::setCurrent(session);
        Zarn::MacSettingsRouter router;
        const auto log = ZarnTest::LogCapture::install();
        Zarn::MacAppDelegate delegate([] {}, router);
        QStringList urls;
        for (int i = 0; i < 4000; ++i) urls << QStringLiteral("zarn://callback?code=%1").arg(i);

        QVERIFY(!delegate.applicationOpen(urls));

        QCOMPARE(session->handled.size(), Zarn::OpenedUrl::kAddressesPerCall);
        QCOMPARE(session->handled.last(), QUrl(urls.at(Zarn::OpenedUrl::kAddressesPerCall - 1)));
        const QStringList refused = log->messages(Platform::LogFlag::error);
        QCOMPARE(refused, QStringList{QStringLiteral("Refused 3984 of the 4000 addresses of one call: at most 16 are opened at once")});
    }

    // A request posted before the status item shows opens the window once it
    // shows; later requests open it each time, also for a repeated route.
    void settingsRequestsWaitForTheStatusItem()
    {
        Zarn::MacSettingsRouter router;
        int opened = 0;
        ActivationPolicy policyWhenOpened = ActivationPolicy::accessory;
        Zarn::MacAppDelegate delegate(
            [&] {
                ++opened;
                policyWhenOpened = activation_->policy;
            },
            router);
        delegate.applicationDidFinishLaunching();
        QCOMPARE(activation_->policy, ActivationPolicy::accessory);

        delegate.applicationOpen({"zarn://settings/about"});
        QCOMPARE(opened, 0);

        delegate.statusItemDidAppear();
        QCOMPARE(opened, 1);
        QCOMPARE(policyWhenOpened, ActivationPolicy::regular);
        QCOMPARE(activation_->activations, 1);
        // The opener here shows no window, so the rule goes back to accessory.
        QCOMPARE(activation_->policy, ActivationPolicy::accessory);

        delegate.statusItemDidAppear();
        QCOMPARE(opened, 1);
        router.post(MacSettingsRoute::about);
        router.post(MacSettingsRoute::about);
        QCOMPARE(opened, 3);
    }

    void settingsRequestBeforeNothingPosted()
    {
        Zarn::MacSettingsRouter router;
        int opened = 0;
        Zarn::MacAppDelegate delegate([&] { ++opened; }, router);
        delegate.statusItemDidAppear();
        QCOMPARE(opened, 0);
    }

    void reopen_data()
    {
        QTest::addColumn<QList<ApplicationWindow>>("windows");
        QTest::addColumn<bool>("posted");
        QTest::newRow("no window") << QList<ApplicationWindow>{} << true;
        QTest::newRow("hidden window") << QList<ApplicationWindow>{{true, true, false}} << true;
        QTest::newRow("visible main window") << QList{kMainWindow} << false;
    }

    void reopen()
    {
        QFETCH(QList<ApplicationWindow>, windows);
        QFETCH(bool, posted);
        activation_->windowList = windows;
        Zarn::MacSettingsRouter router;
        Zarn::MacAppDelegate delegate([] {}, router);

        delegate.reopen();

        QCOMPARE(activation_->activations, 1);
        QCOMPARE(router.request().has_value(), posted);
        if (posted) QCOMPARE(router.request()->route, MacSettingsRoute::root);
    }
};

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZarnTest::Guarded<MacAppDelegateTest> test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MacAppDelegate.moc"

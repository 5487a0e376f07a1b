// The real program's settings window in the test session: opened from the
// tray menu on the window shade, every sidebar row clicked with the pointer
// (its trace line in zarn's log, its event at the catalogue server's
// collector, then its action), the cache row over a cache folder of known
// size, and `zarn zarn://settings/login` with a sign-in against the local
// identity service. Where rows lie is read off the same sidebar and sheet
// laid out in this process on the same display.
//
// With ZARN_SCREENSHOTS_DIR set, a picture of the window is saved there at
// each step.
#include "Zarn/Login/LoginEmailInputView.h"
#include "Zarn/Login/LoginModalView.h"
#include "Zarn/Login/LoginVerificationButton.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/SettingsSidebar.h"
#include "Zarn/Settings/SettingsViewModel.h"
#include "Zarn/Settings/SettingsWindow.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "AnalyticsCollectorRoutes.h"
#include "SettingsSidebarReplica.h"
#include "tests/support/AnalyticsResource.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/DeadlineWait.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/IdentityServerFixture.h"
#include "tests/support/SessionWindows.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/BuildSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtTest>

#include <cstdio>
#include <optional>

namespace {

constexpr int kTimeoutMs = 60000;
const QString kAlice = QStringLiteral("alice@example.test");

using ZarnTest::clickAt;
using ZarnTest::type;

}  // namespace

class SettingsWindowEndToEndTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> catalogue_;
    ZarnTest::IdentityServerFixture identity_;
    QProcess zarn_;
    QRect window_;
    std::optional<Zarn::MacSettingsRouter> router_;
    std::unique_ptr<ZarnTest::SidebarReplica> replica_;

    QString log() const { return environment_.zarnLog(); }

    QByteArray failure()
    {
        const QString text = QStringLiteral("zarn's log:\n") + log() + QStringLiteral("\nzarn's output:\n") +
                             QString::fromLocal8Bit(zarn_.readAllStandardError());
        std::fputs(qPrintable(text), stderr);
        return QByteArrayLiteral("zarn's log and output are above");
    }

    // Where in zarn's log `pattern` first matches at or after `from`; -1 if nowhere.
    qsizetype find(const QString& pattern, qsizetype from = 0) const
    {
        return log().indexOf(QRegularExpression(pattern), from);
    }
    static QString traceOf(const QString& row)
    {
        return QStringLiteral("\\]: \\[SettingsSidebarActions\\.cpp:\\d+\\] ") + row + QLatin1Char('\n');
    }

    qsizetype events(const QString& name) const
    {
        qsizetype found = 0;
        for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(catalogue_->server()))
            if (event.value(QStringLiteral("name")).toString() == name) ++found;
        return found;
    }

    QImage picture() const { return ZarnTest::screenPicture(window_); }

    // Lets the window settle and, when asked, saves its picture as `name`.
    QImage snap(const QString& name) { return ZarnTest::settledPicture(window_, QStringLiteral("settings-%1.png").arg(name)); }

    void clickRow(const char* name)
    {
        const QPoint point = replica_->centreOf(QString::fromLatin1(name));
        QVERIFY2(!point.isNull(), name);
        clickAt(window_.topLeft() + point);
    }

    void handOver(const QString& url)
    {
        QCOMPARE(ZarnTest::handOverTo(QStringLiteral(ZARN_EXECUTABLE), zarnEnvironment(), url, kTimeoutMs), 0);
    }

    QProcessEnvironment zarnEnvironment() const
    {
        QProcessEnvironment variables = environment_.processEnvironment();
        // The X11 root window is the desktop backend.
        variables.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        return variables;
    }

    int accountRequests()
    {
        int count = 0;
        for (const auto& request : identity_.apiRequests()) {
            const QJsonObject object = request.toObject();
            if (object.value(QStringLiteral("method")).toString() == QStringLiteral("GET") &&
                object.value(QStringLiteral("path")).toString() == QStringLiteral("/api/my-account"))
                ++count;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        catalogue_ = std::make_unique<ZarnTest::CatalogueFixture>();
        QVERIFY2(identity_.start(), qPrintable(identity_.failure()));
        identity_.useForApplication();
        ZarnTest::identityClientKeychain().removeAll();
        QVERIFY(ZarnTest::installAnalyticsResource(
            environment_.root() + QStringLiteral("/resources"),
            catalogue_->server().serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        // The picture cache: two entries of 1 MiB and 0.5 MiB.
        const QString images = environment_.cacheHome() + QStringLiteral("/zarn/Images");
        QVERIFY(QDir().mkpath(images));
        for (const auto& [digit, bytes] : {std::pair{'a', 1024 * 1024}, std::pair{'b', 512 * 1024}}) {
            QFile entry(images + QLatin1Char('/') + QString(64, QLatin1Char(digit)));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            QCOMPARE(entry.write(QByteArray(bytes, 'x')), qint64(bytes));
        }

        router_.emplace();
        replica_ = std::make_unique<ZarnTest::SidebarReplica>(*router_);
        QVERIFY(QTest::qWaitForWindowExposed(&replica_->window()));
        replica_->window().hide();

        zarn_.setProcessEnvironment(zarnEnvironment());
        zarn_.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn_.waitForStarted());
    }

    void cleanupTestCase()
    {
        zarn_.terminate();
        zarn_.waitForFinished(kTimeoutMs);
        ZarnTest::identityClientKeychain().removeAll();
    }

    // From the tray menu: the window shade, no pane.
    void opensFromTheTrayMenuOnTheWindowShade()
    {
        std::optional<QRect> icon;
        ZARN_TRY_VERIFY2_WITHIN((icon = ZarnTest::embeddedIcon(zarn_.processId())).has_value(), failure(), kTimeoutMs);
        ZarnTest::xdotool({QStringLiteral("mousemove"), QString::number(icon->center().x()), QString::number(icon->center().y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        ZARN_TRY_VERIFY2_WITHIN(ZarnTest::menuGeometry(zarn_.processId()).has_value(), failure(), kTimeoutMs);
        // "Settings…" is the third row from the end.
        ZarnTest::xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Up"),
                 QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
        std::optional<QRect> window;
        ZARN_TRY_VERIFY2_WITHIN((window = ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Settings"))).has_value(),
                                  failure(), kTimeoutMs);
        window_ = *window;
        QCOMPARE(window_.size(), QSize(840, 640));
        // The window shade fetches a wallpaper on its first appearance.
        ZARN_TRY_VERIFY2_WITHIN(find(QStringLiteral("\\]: Fetching window shade wallpaper\\.\\.\\.\n")) >= 0, failure(),
                                  kTimeoutMs);
        snap(QStringLiteral("0-window-shade"));
    }

    // 1.50 MB in the folder; after "Clear Cache" the folder is empty.
    void theCacheRowClearsTheCacheFolder()
    {
        ZARN_TRY_VERIFY2_WITHIN(find(QStringLiteral("\\]: Disk cache size: 1\\.50 MB\n")) >= 0, failure(), kTimeoutMs);
        snap(QStringLiteral("1-cache-before"));
        const qsizetype from = log().size();
        clickRow("settings.cache");
        ZARN_TRY_VERIFY2_WITHIN(find(QStringLiteral("\\]: Disk cache size: 0\\.00 MB\n"), from) >= 0, failure(),
                                  kTimeoutMs);
        QVERIFY2(find(traceOf(QStringLiteral("cacheSettingsRow")), from) >= 0, failure());
        QVERIFY(find(traceOf(QStringLiteral("cacheSettingsRow")), from) <
                find(QStringLiteral("\\]: Disk cache size: 0\\.00 MB\n"), from));
        snap(QStringLiteral("2-cache-after"));
    }

    // Each pane row shows its pane: the detail column changes.
    void paneRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("favorites") << "settings.favorites";
        QTest::newRow("random history") << "settings.randomHistory";
        QTest::newRow("appearance") << "settings.appearance";
        QTest::newRow("automatic change") << "settings.automation";
        QTest::newRow("diagnostics") << "settings.diagnostics";
        QTest::newRow("about") << "settings.about";
    }

    void paneRows()
    {
        QFETCH(QString, row);
        const QImage before = picture().copy(QRect(400, 0, 440, 640));
        clickRow(qPrintable(row));
        ZARN_TRY_VERIFY2_WITHIN(picture().copy(QRect(400, 0, 440, 640)) != before, failure(), kTimeoutMs);
        snap(QStringLiteral("3-") + row.section(QLatin1Char('.'), 1));
    }

    void theLaunchSwitchWritesTheLoginItem()
    {
        const QString entry = environment_.configHome() + QStringLiteral("/autostart/") +
                              Platform::BuildSettings::applicationId() + QStringLiteral(".desktop");
        const bool before = QFile::exists(entry);
        clickRow("settings.launchAtLogin");
        ZARN_TRY_VERIFY2_WITHIN(QFile::exists(entry) != before, failure(), kTimeoutMs);
        snap(QStringLiteral("3-launch-at-login-switched"));
        clickRow("settings.launchAtLogin");
        ZARN_TRY_VERIFY2_WITHIN(QFile::exists(entry) == before, failure(), kTimeoutMs);
    }

    // Trace line, then the event at the collector, then the action (the
    // session has no link handler, so the program says it could not open it).
    void actionRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("action");  // a pattern of the action's log line
        const auto couldNotOpen = [](const QString& link) {
            return QRegularExpression::escape(QStringLiteral("The desktop could not open ") + link);
        };
        QTest::newRow("rate") << "settings.rate" << "rateSettingsRow" << "rate" << "";
        QTest::newRow("faq") << "settings.faq" << "faqSettingsRow" << "faq"
                             << couldNotOpen(QStringLiteral("https://zarn.example/docs/faq/"));
        QTest::newRow("feedback") << "settings.feedback" << "feedbackSettingsRow" << "feedback"
                                  << couldNotOpen(QStringLiteral("mailto:") + Platform::BuildSettings::feedbackEmail());
        QTest::newRow("submit") << "settings.submitWallpapers" << "submitWallpapersSettingsRow" << ""
                                << couldNotOpen(QStringLiteral("https://zarn.example/submit-wallpapers"));
        QTest::newRow("random") << "settings.random" << "randomActionSettingsRow" << ""
                                << QStringLiteral("Wallpaper -?\\d+ applied to 2 display");
    }

    void actionRows()
    {
        QFETCH(QString, row);
        QFETCH(QString, trace);
        QFETCH(QString, event);
        QFETCH(QString, action);
        const qsizetype from = log().size();
        const qsizetype sent = event.isEmpty() ? 0 : events(event);
        clickRow(qPrintable(row));
        ZARN_TRY_VERIFY2_WITHIN(find(traceOf(trace), from) >= 0, failure(), kTimeoutMs);
        if (!event.isEmpty()) ZARN_TRY_COMPARE_WITHIN(events(event), sent + 1, kTimeoutMs);
        if (!action.isEmpty()) {
            ZARN_TRY_VERIFY2_WITHIN(find(action, from) > find(traceOf(trace), from), failure(), kTimeoutMs);
        }
    }

    // Signed out, the account row opens the sign-in sheet; Escape closes it.
    void theAccountRowOpensTheSheet()
    {
        clickRow("settings.account");
        ZARN_TRY_VERIFY2_WITHIN(ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Login")).has_value(), failure(),
                                  kTimeoutMs);
        snap(QStringLiteral("4-sign-in-sheet"));
        // Keys go to the window under the pointer.
        const QRect sheet = *ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Login"));
        ZarnTest::xdotool({QStringLiteral("mousemove"), QString::number(sheet.center().x()), QString::number(sheet.top() + 20)});
        ZarnTest::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ZARN_TRY_VERIFY2_WITHIN(!ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Login")).has_value(), failure(),
                                  kTimeoutMs);
    }

    // `zarn zarn://settings/login` signed out opens the sheet over no pane;
    // signing in closes it and selects none; the same request then shows the
    // account pane, which loads the profile.
    void theLoginRouteSignsInThenShowsTheAccount()
    {
        handOver(QStringLiteral("zarn://settings/login"));
        std::optional<QRect> sheet;
        ZARN_TRY_VERIFY2_WITHIN((sheet = ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Login"))).has_value(),
                                  failure(), kTimeoutMs);
        snap(QStringLiteral("5-login-route"));

        // Where the sheet's field and button lie, from the same sheet here.
        QDialog* replica = Zarn::makeLoginSheet(&replica_->window(), Zarn::LoginModalModel::Options(),
                                                Zarn::LoginModalModel::SignInSteps{}, nullptr);
        replica->show();
        QVERIFY(QTest::qWaitForWindowExposed(replica));
        auto* view = replica->findChild<Zarn::LoginModalView*>();
        QCOMPARE(replica->size(), sheet->size());
        QLineEdit* field = view->emailInput()->emailField();
        const QPoint fieldAt = field->mapTo(replica, field->rect().center());
        QWidget* send = view->sendButton();
        const QPoint sendAt = send->mapTo(replica, send->rect().center());
        replica->close();

        clickAt(sheet->topLeft() + fieldAt);
        type(kAlice);
        clickAt(sheet->topLeft() + sendAt);
        QString code;
        ZARN_TRY_VERIFY2_WITHIN((code = identity_.lastSentCode(kAlice)).size() == 6, failure(), kTimeoutMs);
        QTest::qWait(500);
        type(code);
        ZARN_TRY_VERIFY2_WITHIN(!ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Login")).has_value(), failure(),
                                  kTimeoutMs);
        QVERIFY2(ZarnTest::identityClientKeychain().getString(ZarnKit::LogtoCredentialStore::kIdTokenKey), failure());
        // No pane: the account pane, which would load the profile, is not shown.
        QTest::qWait(1500);
        QCOMPARE(accountRequests(), 0);
        snap(QStringLiteral("6-signed-in"));

        handOver(QStringLiteral("zarn://settings/login"));
        ZARN_TRY_VERIFY2_WITHIN(accountRequests() >= 1, failure(), kTimeoutMs);
        QVERIFY(!ZarnTest::visibleWindow(zarn_.processId(), QStringLiteral("Login")).has_value());
        snap(QStringLiteral("7-account"));
    }
};

ZARN_TEST_MAIN(SettingsWindowEndToEndTest)
#include "tst_SettingsWindowEndToEnd.moc"

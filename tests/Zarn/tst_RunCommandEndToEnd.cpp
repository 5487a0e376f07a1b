// The README's run command as a new user meets it: scripts/run.sh brings zarn
// up on the local catalogue and identity service, over a favourites store that
// a fault left as random bytes (kept aside, a fresh one made, zarn running on
// with the Favorites row open); the user signs in with a new
// e-mail address and the code the terminal shows, opens the favourites from
// the sidebar (three, as if added on another device), opens one, sets it as
// the wallpaper, saves it as JPEG, removes it from the favourites and goes
// back to the two left. A second run with the same folders is still signed in
// and still has them. Where controls lie is read off the same views laid out
// in this process on the same display.
//
// With ZARN_SCREENSHOTS_DIR set, a picture of the window is saved there at
// each step.
#include "RunScriptTesting.h"
#include "SettingsSidebarReplica.h"

#include "Zarn/Login/LoginEmailInputView.h"
#include "Zarn/Login/LoginModalView.h"
#include "Zarn/Login/LoginVerificationButton.h"
#include "Zarn/Mac/WallpaperDetailView.h"
#include "Zarn/Navigation/BackControl.h"
#include "Zarn/Settings/FavoritesView.h"

#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"
#include "ZarnKit/AppConfig.h"

#include "Velmora/App.h"

#include "Platform/Keychain.h"
#include "ZarnKit/Favorites/ZarnFavorite.h"

#include "ZarnUI/AutoGridView.h"

#include "tests/support/DeadlineWait.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/SessionWindows.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

constexpr int kTimeoutMs = 60000;
const QString kNewAddress = QStringLiteral("river.walker@example.com");

}  // namespace

class RunCommandEndToEndTest : public QObject {
    Q_OBJECT

    // zarn's folders; the replicas below run on folders of their own.
    ZarnTest::TestEnvironment environment_;
    std::optional<ZarnTest::TestEnvironment> replicaEnvironment_;
    QProcess script_;
    QString output_;
    qint64 zarnPid_ = 0;
    QRect window_;
    std::optional<Zarn::MacSettingsRouter> router_;
    std::unique_ptr<ZarnTest::SidebarReplica> replica_;
    qint64 opened_ = 0;

    QByteArray planted_;

    QString log() const { return environment_.zarnLog(); }
    QString store() const { return environment_.dataHome() + QStringLiteral("/zarn/default.store"); }
    QString folder() const { return environment_.dataHome() + QStringLiteral("/zarn-local-services"); }

    // What the run command has printed so far.
    const QString& output()
    {
        output_ += QString::fromUtf8(script_.readAllStandardError());
        return output_;
    }

    QByteArray failure()
    {
        const QString text =
            QStringLiteral("zarn's log:\n") + log() + QStringLiteral("\nthe run command's output:\n") + output();
        std::fputs(qPrintable(text), stderr);
        return QByteArrayLiteral("zarn's log and the run command's output are above");
    }

    bool logHas(const QString& pattern, qsizetype from = 0) const
    {
        return log().indexOf(QRegularExpression(pattern), from) >= 0;
    }

    // zarn's environment as the run command made it.
    QProcessEnvironment zarnEnvironment() const
    {
        QProcessEnvironment variables;
        for (const QByteArray& entry : ZarnTest::procFile(zarnPid_, QStringLiteral("environ")).split('\0')) {
            const qsizetype at = entry.indexOf('=');
            if (at > 0) variables.insert(QString::fromLocal8Bit(entry.left(at)), QString::fromLocal8Bit(entry.mid(at + 1)));
        }
        return variables;
    }

    // The signed-in user's favourites in zarn's store, without tombstones.
    int storedFavorites() const
    {
        const QString name = QStringLiteral("run-command-store");
        int count = -1;
        {
            QSqlDatabase store = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            store.setDatabaseName(this->store());
            store.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (store.open()) {
                QSqlQuery query(store);
                if (query.exec(QStringLiteral(
                        "SELECT COUNT(*) FROM favorites WHERE userId IS NOT NULL AND isSoftDeleted = 0")) &&
                    query.next())
                    count = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    // The catalogue's favourites of its only user, without deleted ones,
    // the last changed first, as the pane lists them.
    QList<qint64> serverFavorites() const
    {
        const QString name = QStringLiteral("run-command-catalogue");
        QList<qint64> ids;
        {
            QSqlDatabase favorites = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            favorites.setDatabaseName(folder() + QStringLiteral("/catalogue-favorites.sqlite"));
            if (favorites.open()) {
                QSqlQuery query(favorites);
                if (query.exec(QStringLiteral(
                        "SELECT wallpaperId FROM favorites WHERE isDeleted = 0 ORDER BY updatedAt DESC, wallpaperId DESC")))
                    while (query.next()) ids.push_back(query.value(0).toLongLong());
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ids;
    }

    QImage picture() const { return ZarnTest::screenPicture(window_); }
    void snap(const QString& name) { ZarnTest::settledPicture(window_, QStringLiteral("run-%1.png").arg(name)); }

    void handOver(const QString& url)
    {
        QCOMPARE(ZarnTest::handOverTo(QStringLiteral(ZARN_EXECUTABLE), zarnEnvironment(), url, kTimeoutMs), 0);
    }

    // Starts the run command and waits for zarn's tray icon.
    void run()
    {
        output_.clear();
        ZarnTest::startRunScript(script_, environment_, {});
        QVERIFY(script_.waitForStarted());
        ZARN_TRY_VERIFY2_WITHIN(output().contains(QStringLiteral("Local catalogue: ")), qPrintable(output()), 300000);
        QVERIFY2(output().contains(QStringLiteral("Local identity service: ")), qPrintable(output()));
        ZARN_TRY_VERIFY_WITHIN((zarnPid_ = ZarnTest::childRunning(script_.processId(), QStringLiteral(ZARN_EXECUTABLE))) > 0,
                                 kTimeoutMs);
        ZARN_TRY_VERIFY2_WITHIN(ZarnTest::embeddedIcon(zarnPid_).has_value(), failure(), kTimeoutMs);
    }

    // As zarn's own quit does: the run command then stops the services and ends.
    void quit()
    {
        // Without a zarn found (a run that did not come up), the command itself.
        if (zarnPid_ > 0) ::kill(static_cast<pid_t>(zarnPid_), SIGTERM);
        else script_.terminate();
        QVERIFY(script_.waitForFinished(kTimeoutMs));
        QCOMPARE(script_.exitCode(), 0);
    }

    void openFavorites()
    {
        std::optional<QRect> window;
        ZARN_TRY_VERIFY2_WITHIN((window = ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Settings"))).has_value(),
                                  failure(), kTimeoutMs);
        window_ = *window;
        const QPoint row = replica_->centreOf(QStringLiteral("settings.favorites"));
        QVERIFY(!row.isNull());
        ZarnTest::clickAt(window_.topLeft() + row);
    }

    // Where `name`, a control of a wallpaper's detail page, lies in the window,
    // from the same page laid out here in the pane column.
    // `shownText`: the control's text there, where it depends on the user.
    QPoint detailControl(const char* name, const QString& shownText = {})
    {
        const QRect column = replica_->detailColumn();
        QWidget page;
        page.resize(column.size());
        auto* view = new Zarn::WallpaperDetailView(opened_, {}, Zarn::WallpaperDetailView::Services::production(), &page);
        view->resize(column.size());
        Zarn::installBackButton(view, [] {});
        page.show();
        if (!QTest::qWaitForWindowExposed(&page)) return {};
        auto* control = view->findChild<QWidget*>(QString::fromLatin1(name));
        if (!QTest::qWaitFor([&] { return control && control->isVisible(); }, kTimeoutMs)) return {};
        if (!control || !control->isVisible()) return {};
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && !shownText.isEmpty()) {
            button->setText(shownText);
            for (QWidget* widget = button->parentWidget(); widget != view; widget = widget->parentWidget())
                if (widget->layout()) widget->layout()->activate();
            QTest::qWait(200);
        }
        return window_.topLeft() + column.topLeft() + control->mapTo(&page, control->rect().center());
    }

    // Where the first `places` cards of a favourites pane with `count` of
    // them lie in the window (past the last one: where the next ones would
    // go), from the same pane laid out here.
    QList<QRect> favoriteCards(qsizetype count, qsizetype places)
    {
        const QRect column = replica_->detailColumn();
        Zarn::FavoritesState::Favorites rows;
        for (qsizetype id = 1; id <= count; ++id) {
            ZarnKit::SchemaV1::ZarnFavorite row;
            row.wallpaperId = id;
            row.userId = QStringLiteral("replica");
            rows.push_back(row);
        }
        Zarn::FavoritesView view(Zarn::ScreenContext(),
                                 {.userId = [] { return std::optional<QString>(QStringLiteral("replica")); },
                                  .readFavorites = [rows](std::optional<QString>) -> QCoro::Task<Zarn::FavoritesState::Favorites> {
                                      co_return rows;
                                  },
                                  .scheduleSync = [] {}});
        view.resize(column.size());
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) return {};
        if (!QTest::qWaitFor([&] { return view.content() == Zarn::FavoritesView::Content::grid; }, kTimeoutMs)) return {};
        ZarnUI::AutoGridView* grid = view.grid();
        QList<QRect> cards;
        for (qsizetype index = 0; index < places; ++index) {
            const QRect cell = grid->cellGeometry(index);
            cards << QRect(column.topLeft() + grid->mapTo(&view, cell.topLeft()), cell.size());
        }
        return cards;
    }

    // The first thumbnail of the favourites pane, on the screen.
    QPoint firstFavorite()
    {
        const qsizetype count = serverFavorites().size();
        const QList<QRect> cards = favoriteCards(count, count);
        return cards.isEmpty() ? QPoint() : window_.topLeft() + cards.first().center();
    }

    // What the window shows of the favourites pane: for each of `cards`
    // (window coordinates), whether a card is drawn there, told from the
    // pane's own colour just left of the first one.
    QList<bool> drawnCards(const QList<QRect>& cards) const
    {
        const QImage shown = picture();
        if (cards.isEmpty() || shown.isNull()) return {};
        const QColor pane = shown.pixelColor(cards.first().left() - 8, cards.first().center().y());
        const auto differs = [&pane](const QColor& colour) {
            return std::abs(colour.red() - pane.red()) + std::abs(colour.green() - pane.green()) +
                       std::abs(colour.blue() - pane.blue()) > 12;
        };
        QList<bool> drawn;
        for (const QRect& card : cards) {
            // Inside the rounded corners, on a grid of points.
            const QRect inner = card.adjusted(16, 16, -16, -16);
            int points = 0;
            int different = 0;
            for (int y = inner.top(); y <= inner.bottom(); y += 8)
                for (int x = inner.left(); x <= inner.right(); x += 8, ++points)
                    if (differs(shown.pixelColor(x, y))) ++different;
            drawn << (points > 0 && different * 10 > points * 9);
        }
        return drawn;
    }

private slots:
    void initTestCase()
    {
        ZarnTest::identityClientKeychain().removeAll();
        QVERIFY(QDir().mkpath(environment_.dataHome() + QStringLiteral("/zarn")));
        planted_.resize(32768);
        for (char& byte : planted_) byte = char(QRandomGenerator::global()->bounded(256));
        QFile damaged(store());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QCOMPARE(damaged.write(planted_), planted_.size());
        damaged.close();
        run();
        // This process's own folders, for the replicas' stores and caches, and zarn's catalogue.
        replicaEnvironment_.emplace();
        const QProcessEnvironment zarn = zarnEnvironment();
        for (const char* name : {"ZARN_PUBLIC_API_HOST", "ZARN_PUBLIC_API_SECRET"})
            qputenv(name, zarn.value(QString::fromLatin1(name)).toUtf8());
        // Off the session's keyring, which zarn uses.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
        router_.emplace();
        replica_ = std::make_unique<ZarnTest::SidebarReplica>(*router_);
        QVERIFY(QTest::qWaitForWindowExposed(&replica_->window()));
        replica_->window().hide();
    }

    void cleanupTestCase()
    {
        if (script_.state() != QProcess::NotRunning) quit();
        ZarnTest::identityClientKeychain().removeAll();
    }

    // Signed out, the Favorites row over the store of random bytes: zarn keeps
    // running and shows no favourites, the file is kept aside with the reason
    // in zarn's log, and a fresh store takes its place.
    void aDamagedStoreIsKeptAside()
    {
        handOver(QStringLiteral("zarn://settings/about"));
        openFavorites();
        ZARN_TRY_VERIFY2_WITHIN(logHas(QStringLiteral("Loaded 0 favorites from local")), failure(), kTimeoutMs);
        QVERIFY2(logHas(QStringLiteral("Favourites store .*/default\\.store cannot be used \\(.*file is not a database")),
                 failure());
        const QStringList kept = QDir(environment_.dataHome() + QStringLiteral("/zarn"))
                                     .entryList({QStringLiteral("default.store.corrupt-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QFile keptFile(environment_.dataHome() + QStringLiteral("/zarn/") + kept.first());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), planted_);
        QCOMPARE(storedFavorites(), 0);
        snap(QStringLiteral("0-damaged-store"));
        QTest::qWait(1000);
        QVERIFY2(ZarnTest::processExists(zarnPid_) && script_.state() == QProcess::Running, failure());
    }

    // A new address: the code comes on the run command's output, masked as
    // the account pane masks addresses, and never into zarn's log.
    void signsInWithTheCodeTheTerminalShows()
    {
        // The window first: with no window manager here, the sheet must open over a window already shown.
        handOver(QStringLiteral("zarn://settings/about"));
        ZARN_TRY_VERIFY2_WITHIN(ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Settings")).has_value(), failure(),
                                  kTimeoutMs);
        QTest::qWait(1000);
        handOver(QStringLiteral("zarn://settings/login"));
        std::optional<QRect> sheet;
        ZARN_TRY_VERIFY2_WITHIN((sheet = ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Login"))).has_value(),
                                  failure(), kTimeoutMs);
        QDialog* replica = Zarn::makeLoginSheet(&replica_->window(), Zarn::LoginModalModel::Options(),
                                                Zarn::LoginModalModel::SignInSteps{}, nullptr);
        replica->show();
        QVERIFY(QTest::qWaitForWindowExposed(replica));
        // Laid out: the sheet takes the height of its content.
        ZARN_TRY_COMPARE_WITHIN(ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Login")).value_or(QRect()).size(),
                                  replica->size(), kTimeoutMs);
        sheet = ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Login"));
        window_ = *sheet;
        snap(QStringLiteral("0-sign-in"));
        auto* view = replica->findChild<Zarn::LoginModalView*>();
        QLineEdit* field = view->emailInput()->emailField();
        const QPoint fieldAt = field->mapTo(replica, field->rect().center());
        QWidget* send = view->sendButton();
        const QPoint sendAt = send->mapTo(replica, send->rect().center());
        replica->close();

        ZarnTest::clickAt(sheet->topLeft() + fieldAt);
        ZarnTest::type(kNewAddress);
        snap(QStringLiteral("0-address"));
        ZarnTest::clickAt(sheet->topLeft() + sendAt);
        const QRegularExpression line(QStringLiteral("Code for r\\*{10}r@example\\.com: (\\d{6})\n"));
        QRegularExpressionMatch code;
        ZARN_TRY_VERIFY2_WITHIN((code = line.match(output())).hasMatch(), failure(), kTimeoutMs);
        QVERIFY(!log().contains(QStringLiteral("Code for")));
        QTest::qWait(500);
        ZarnTest::type(code.captured(1));
        ZARN_TRY_VERIFY2_WITHIN(!ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Login")).has_value(), failure(),
                                  kTimeoutMs);
        QVERIFY2(ZarnTest::identityClientKeychain().getString(ZarnKit::LogtoCredentialStore::kIdTokenKey), failure());
    }

    // The new account's three favourites, listed after the first sync.
    void theFavoritesRowShowsThree()
    {
        openFavorites();
        ZARN_TRY_COMPARE_WITHIN(serverFavorites().size(), 3, kTimeoutMs);
        ZARN_TRY_COMPARE_WITHIN(storedFavorites(), 3, kTimeoutMs);
        // And the pane shows them.
        const QList<QRect> cards = favoriteCards(3, 3);
        QCOMPARE(cards.size(), 3);
        ZARN_TRY_COMPARE_WITHIN(drawnCards(cards), QList<bool>({true, true, true}), kTimeoutMs);
        snap(QStringLiteral("1-favorites"));
    }

    void theDetailPageSetsSavesAndRemoves()
    {
        const QList<qint64> before = serverFavorites();
        opened_ = before.first();
        const QPoint thumbnail = firstFavorite();
        QVERIFY(!thumbnail.isNull());
        const QImage pane = picture();
        ZarnTest::clickAt(thumbnail);
        ZARN_TRY_VERIFY2_WITHIN(picture() != pane, failure(), kTimeoutMs);
        snap(QStringLiteral("2-detail"));

        const QPoint apply = detailControl("wallpaperDetail.apply");
        const QPoint save = detailControl("wallpaperDetail.save");
        const QPoint favorite = detailControl("wallpaperDetail.favorite", QStringLiteral("Remove Favorite"));
        const QPoint back = detailControl("navigationBack");
        QVERIFY(!apply.isNull());
        QVERIFY(!save.isNull());
        QVERIFY(!favorite.isNull());

        // Set as the wallpaper: read back from the desktop (the X11 root window).
        const qsizetype from = log().size();
        ZarnTest::clickAt(apply);
        ZARN_TRY_VERIFY2_WITHIN(logHas(QStringLiteral("Wallpaper %1 applied to 2 display").arg(opened_), from), failure(),
                                  kTimeoutMs);

        // Saved as JPEG where the file dialog is told.
        const QString saved = environment_.root() + QStringLiteral("/saved-wallpaper.jpg");
        ZarnTest::clickAt(save);
        QTest::qWait(2000);
        snap(QStringLiteral("2-save-dialog"));
        ZarnTest::xdotool({QStringLiteral("mousemove"), QString::number(window_.center().x()),
                           QString::number(window_.center().y())});
        ZarnTest::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        ZarnTest::type(saved);
        ZarnTest::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ZARN_TRY_VERIFY2_WITHIN(QFileInfo(saved).size() > 0, failure(), kTimeoutMs);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(3), QByteArray("\xFF\xD8\xFF", 3));

        // Removed from the favourites.
        ZarnTest::clickAt(favorite);
        ZARN_TRY_COMPARE_WITHIN(storedFavorites(), 2, kTimeoutMs);
        snap(QStringLiteral("3-removed"));

        // Back: the pane with the two left.
        QVERIFY(!back.isNull());
        const QImage detail = picture();
        ZarnTest::clickAt(back);
        ZARN_TRY_VERIFY2_WITHIN(picture() != detail, failure(), kTimeoutMs);
        snap(QStringLiteral("4-back"));
        QCOMPARE(storedFavorites(), 2);
        // What the pane shows: two cards, and none where a third would go.
        const QList<QRect> cards = favoriteCards(2, 3);
        QCOMPARE(cards.size(), 3);
        ZARN_TRY_COMPARE_WITHIN(drawnCards(cards), QList<bool>({true, true, false}), kTimeoutMs);
    }

    // Quit and run again with the same folders: still signed in (the sync
    // with the catalogue takes a fresh token from the kept refresh grant), the
    // favourites still there.
    void aSecondRunIsStillSignedIn()
    {
        quit();
        const QString firstRun = log();
        run();
        ZARN_TRY_VERIFY2_WITHIN(log().size() > firstRun.size() &&
                                      logHas(QStringLiteral("Syncing favorites for user "), firstRun.size()),
                                  failure(), kTimeoutMs);
        QVERIFY2(!logHas(QStringLiteral("Favorite sync failed"), firstRun.size()), failure());
        QCOMPARE(storedFavorites(), 2);
        // The sign-in route of a signed-in user shows the account, not the sheet.
        handOver(QStringLiteral("zarn://settings/login"));
        openFavorites();
        snap(QStringLiteral("5-second-run"));
        QVERIFY(!ZarnTest::visibleWindow(zarnPid_, QStringLiteral("Login")).has_value());
    }
};

ZARN_TEST_MAIN(RunCommandEndToEndTest)
#include "tst_RunCommandEndToEnd.moc"

// The random history list under the offscreen platform, over the tray
// model's real engine and history store (MenuModelFixture.h): the rows it
// shows, the busy state while a change runs, and clearing after confirmation.
#include "MenuModelFixture.h"

#include "Zarn/Menu/WallpaperHistoryStore.h"
#include "Zarn/Settings/MacRandomHistoryView.h"
#include "Zarn/Settings/WallpaperHistoryRow.h"

#include "ImageRoutes.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/GuardedTestMain.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace ZarnKit;
using Zarn::MacRandomHistoryView;
using Zarn::WallpaperHistoryRow;

namespace {

// The row's button is looked up by its object name. If the row names it differently, this returns
// null, and the tests dereference the result directly.
QPushButton* buttonOf(const WallpaperHistoryRow* row) { return row->findChild<QPushButton*>(QStringLiteral("setAsWallpaper")); }
// isHidden() reads the bar's own hidden state, so the answer does not depend on whether the window
// around it is shown.
bool showsProgress(const WallpaperHistoryRow* row) { return !row->findChild<QProgressBar*>()->isHidden(); }

}  // namespace

// One fixture serves the whole run, while init() and cleanup() give each test its own model. A
// test records entries first, then calls open(), then acts through the view's buttons and checks
// the rows, the model and the store.
class tst_MacRandomHistoryView : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::MenuModelFixture> fixture_;
    // Declared before view_, which is built on it: members are destroyed in reverse order, so the
    // view goes first.
    std::unique_ptr<Zarn::MacMenuBarModel> model_;
    std::unique_ptr<MacRandomHistoryView> view_;
    // Number of entries recorded in the current test. It spaces their timestamps and is reset by
    // init().
    int recorded_ = 0;

    // Recorded one after the other, so the last one is the newest.
    WallpaperHistoryEntry record(std::optional<WallpaperSource> source, qint64 wallpaperID = 1001)
    {
        // The first entry is stamped 60 seconds after kMenuLaunch, the second 120, and so on. The
        // order therefore never depends on how fast the test runs.
        const WallpaperHistoryEntry entry(
            QUuid::createUuid(), Platform::Timestamp::fromDateTime(ZarnTest::kMenuLaunch).addingSeconds(60 * ++recorded_), source,
            WallpaperChangeTrigger::manual, wallpaperID,
            ZarnTesting::imageURL(fixture_->server().serverURL(), wallpaperID, QSize(320, 200)), QStringLiteral("All Displays"), 0);
        // Goes through the model's own history, so it works before open() and also while the view
        // is showing.
        model_->history().record(entry);
        return entry;
    }
    QList<QUuid> rowIds() const
    {
        // The ids are in display order from the top, so one comparison checks both which rows are
        // there and how they are sorted.
        QList<QUuid> ids;
        for (const WallpaperHistoryRow* row : view_->rows()) ids << row->entry().id();
        return ids;
    }
    bool emptyStateShown() const { return !view_->findChild<QWidget*>(QStringLiteral("emptyState"))->isHidden(); }
    bool changeEnded() const
    {
        // Returns at once when no change is running. Otherwise it keeps processing events for up
        // to 20 seconds, and a change that is still running then gives false.
        return QTest::qWaitFor([&] { return !model_->isApplying(); }, 20000);
    }
    void open()
    {
        view_ = std::make_unique<MacRandomHistoryView>(*model_);
        view_->resize(640, 480);
        view_->show();
    }
    QMessageBox* confirmation()
    {
        // The click has to return while the box is still open. A box run in its own blocking event
        // loop would stop the test here.
        view_->clearButton()->click();
        QMessageBox* box = view_->clearConfirmation();
        return box && box->isVisible() ? box : nullptr;
    }

private slots:
    void initTestCase() { fixture_ = std::make_unique<ZarnTest::MenuModelFixture>(); }

    void init()
    {
        // The tests count rows from nothing, so the model must start with an empty history.
        model_ = fixture_->model(std::make_shared<ZarnTest::FakeDesktopBackend>());
        recorded_ = 0;
    }

    void cleanup()
    {
        // A test can fail early and leave a change running. It has to end before the view and the
        // model are destroyed.
        QVERIFY(changeEnded());
        view_.reset();
        model_.reset();
    }

    // Only random entries, newest first; the list follows the store.
    void rowsNewestFirst()
    {
        const auto older = record(WallpaperSource::random);
        record(WallpaperSource::today);
        record(std::nullopt);
        open();
        // The store holds three entries here, but only the random one has a row.
        QCOMPARE(rowIds(), QList<QUuid>{older.id()});

        // Recorded while the view is open: the row must appear without building the view again.
        const auto newer = record(WallpaperSource::random);
        QCOMPARE(rowIds(), (QList<QUuid>{newer.id(), older.id()}));
        QVERIFY(!emptyStateShown());
        QVERIFY(view_->clearButton()->isEnabled());
    }

    void emptyState_data()
    {
        // The column type must be exactly the one named in QFETCH, or the test aborts.
        QTest::addColumn<QList<std::optional<WallpaperSource>>>("sources");
        QTest::newRow("no history") << QList<std::optional<WallpaperSource>>{};
        QTest::newRow("only today's and sourceless changes")
            << QList<std::optional<WallpaperSource>>{WallpaperSource::today, std::nullopt};
    }

    void emptyState()
    {
        QFETCH(QList<std::optional<WallpaperSource>>, sources);
        for (const auto& source : sources) record(source);
        open();
        QVERIFY(view_->rows().isEmpty());
        QVERIFY(emptyStateShown());
        bool found = false;
        for (const QLabel* label : view_->findChildren<QLabel*>()) found |= label->text() == u"No random history yet";
        QVERIFY(found);
        QVERIFY(!view_->clearButton()->isEnabled());
    }

    // While any change runs every row's button and "Clear History" are off;
    // only the row being set shows the progress indicator. A successful
    // re-apply adds a new line on top and keeps the old one.
    void busyWhileAChangeRuns()
    {
        // The second entry is newer, so row 0 is wallpaper 1002 and row 1 is wallpaper 1001.
        const auto first = record(WallpaperSource::random, 1001);
        const auto second = record(WallpaperSource::random, 1002);
        open();

        buttonOf(view_->rows().at(1))->click();
        // Nothing waits between the click and the checks below, so the change must have started by
        // the time click() returns.
        QVERIFY(model_->isApplying());
        QCOMPARE(model_->applyingHistoryEntryID(), first.id());
        for (const WallpaperHistoryRow* row : view_->rows()) QVERIFY(!buttonOf(row)->isEnabled());
        QVERIFY(!view_->clearButton()->isEnabled());
        QVERIFY(!showsProgress(view_->rows().at(0)));
        QVERIFY(showsProgress(view_->rows().at(1)));
        // The busy row's button loses its caption while the progress indicator shows.
        QCOMPARE(buttonOf(view_->rows().at(1))->text(), QString());

        QVERIFY(changeEnded());
        QCOMPARE(view_->rows().size(), 3);
        // The rows are now the new entry for 1001, then second, then first. The new entry's id is
        // not known here, so it is checked by wallpaper and mid(1) compares the other two.
        QCOMPARE(view_->rows().at(0)->entry().wallpaperID(), 1001);
        QCOMPARE(rowIds().mid(1), (QList<QUuid>{second.id(), first.id()}));
        for (const WallpaperHistoryRow* row : view_->rows()) {
            QVERIFY(buttonOf(row)->isEnabled());
            QVERIFY(!showsProgress(row));
        }
        QVERIFY(view_->clearButton()->isEnabled());

        // A change from the menu: everything off, no row busy.
        auto menuChange = model_->applyWallpaper(WallpaperSource::today, ZarnAnalytics::MacApplyOrigin::menu);
        for (const WallpaperHistoryRow* row : view_->rows()) {
            QVERIFY(!buttonOf(row)->isEnabled());
            QVERIFY(!showsProgress(row));
        }
        QVERIFY(!view_->clearButton()->isEnabled());
        QVERIFY(changeEnded());
    }

    // A re-apply that fails keeps the line and shows the error in red, as plain text.
    void failedReapplyShowsTheError()
    {
        record(WallpaperSource::random, 1001);
        open();
        // Set before the click, so that the re-apply runs into the 500 answer for wallpaper 1001.
        fixture_->server().setFault(QStringLiteral("/v3/wallpapers/1001"), ZarnTesting::CatalogueFault::withStatus(500));
        buttonOf(view_->rows().at(0))->click();
        QVERIFY(changeEnded());
        // Still one row: the failed attempt adds no line of its own.
        QCOMPARE(view_->rows().size(), 1);
        const auto* error = view_->findChild<QLabel*>(QStringLiteral("lastError"));
        // Must come before the comparison below, which dereferences the optional.
        QVERIFY(model_->lastError().has_value());
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), *model_->lastError());
        // With plain text, any markup inside an error message is shown literally instead of being
        // rendered.
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QCOMPARE(error->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    void clearConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel keeps everything") << false;
        QTest::newRow("confirm clears the random entries") << true;
    }

    void clearConfirmation()
    {
        QFETCH(bool, confirm);
        // Random and other entries alternate. Newest first the store holds random, sourceless,
        // random, today, so clearing must take out the first and third and leave sourceless,
        // today.
        const auto today = record(WallpaperSource::today);
        record(WallpaperSource::random);
        const auto sourceless = record(std::nullopt);
        record(WallpaperSource::random);
        const QList<WallpaperHistoryEntry> before = model_->history().entries();
        open();

        QMessageBox* box = confirmation();
        QVERIFY(box);
        QVERIFY(view_->showsClearConfirmation());
        QCOMPARE(box->windowTitle(), QStringLiteral("Clear History"));
        // Found by role rather than by text, so the caption can be checked separately below.
        QAbstractButton* clear = nullptr;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::DestructiveRole) clear = button;
        QVERIFY(clear);
        QCOMPARE(clear->text(), QStringLiteral("Clear History"));

        if (confirm) clear->click();
        else box->button(QMessageBox::Cancel)->click();
        // Checked without waiting: either button must close the box before its click returns.
        QVERIFY(!view_->showsClearConfirmation());

        if (!confirm) {
            // Compares the full list with the copy taken before the box opened, so a lost or
            // reordered entry fails too.
            QCOMPARE(model_->history().entries(), before);
            QCOMPARE(view_->rows().size(), 2);
            QCOMPARE(fixture_->events(QStringLiteral("mac_clear_random_history"), 0).size(), 0);
            return;
        }
        // What stays is the other entries, in their order, also in the stored form.
        const QList<WallpaperHistoryEntry> kept{sourceless, today};
        QCOMPARE(model_->history().entries(), kept);
        // Reads the saved list back from the user defaults, so a clear that changed only the list
        // in memory fails here.
        QCOMPARE(Zarn::WallpaperHistoryStore::load(*Platform::UserDefaults::standard(), QString::fromLatin1(Zarn::MacMenuBarModel::kHistoryKey)),
                 kept);
        QVERIFY(view_->rows().isEmpty());
        QVERIFY(emptyStateShown());
        const QList<QJsonObject> events = fixture_->events(QStringLiteral("mac_clear_random_history"), 1);
        // Two random entries were removed, but the clear is reported once.
        QCOMPARE(events.size(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the .moc include must follow it.
ZARN_TEST_MAIN(tst_MacRandomHistoryView)
#include "tst_MacRandomHistoryView.moc"

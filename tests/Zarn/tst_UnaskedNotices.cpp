// What the user is told with no window open, on a desktop notification server
// of a bus of this test's own: each sign-in the identity service ended, and,
// once a run, settings that cannot be saved (a real full disk).
#include "Zarn/Shell/UnaskedNotices.h"

#include "ZarnKit/Auth/AuthNotifications.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/NotifiedTexts.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyTmpfs.h"

#include <QtTest>

using ZarnTest::notifiedTexts;

namespace {
// How long a notice may take to reach the server.
constexpr int kNoticeMs = 10000;

QStringList summaries(const ZarnTest::PrivateBus& bus)
{
    QStringList shown;
    for (const ZarnTest::NotifiedText& text : notifiedTexts(bus).value_or(QList<ZarnTest::NotifiedText>()))
        shown << text.summary;
    return shown;
}
}  // namespace

class UnaskedNoticesTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    ZarnTest::PrivateBus bus_;
    std::optional<ZarnTest::BusMock> server_;

private slots:
    void init()
    {
        QVERIFY2(bus_.isRunning(), qPrintable(bus_.failure()));
        server_.emplace(bus_, QStringList{QStringLiteral("--session"), QStringLiteral("-t"), QStringLiteral("notification_daemon")});
        QVERIFY2(server_->waitForName(QStringLiteral("org.freedesktop.Notifications")), qPrintable(server_->failure()));
    }

    void cleanup() { server_.reset(); }

    void eachEndedSignInIsTold()
    {
        const Zarn::UnaskedNotices notices(bus_.connection());
        auto& center = Platform::NotificationCenter::defaultCenter();
        center.post(ZarnKit::AuthNotifications::userLoggedOut());
        center.post(ZarnKit::AuthNotifications::userNeedRelogin());
        QTRY_COMPARE_WITH_TIMEOUT(summaries(bus_), QStringList{QStringLiteral("You were signed out of Zarn")}, kNoticeMs);
        center.post(ZarnKit::AuthNotifications::userNeedRelogin());
        QTRY_COMPARE_WITH_TIMEOUT(summaries(bus_).size(), 2, kNoticeMs);
    }

    void settingsThatCannotBeSavedAreToldOnce()
    {
        ZarnTest::TinyTmpfs disk(64 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(disk.failure()));
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        const auto restore = qScopeGuard([this] { qputenv("XDG_CONFIG_HOME", environment_.configHome().toUtf8()); });
        const Zarn::UnaskedNotices notices(bus_.connection());
        auto* suite = Platform::UserDefaults::suite(QStringLiteral("unsaved"));
        QVERIFY(suite);
        QVERIFY(suite->flush());
        QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        // Two spells of failing writes, with one that worked between them.
        for (int spell = 0; spell < 2; ++spell) {
            suite->set(QStringLiteral("spell"), spell);
            QVERIFY(!suite->flush());
            disk.freeSpace();
            QVERIFY(suite->flush());
            QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(summaries(bus_), QStringList{QStringLiteral("Zarn cannot save its settings")}, kNoticeMs);
        QTest::qWait(500);
        QCOMPARE(summaries(bus_).size(), 1);
        disk.freeSpace();
    }
};

ZARN_TEST_MAIN(UnaskedNoticesTest)
#include "tst_UnaskedNotices.moc"

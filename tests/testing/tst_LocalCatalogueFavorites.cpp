// The favourites of the run command's catalogue kept in its SQLite store: a
// push writes only the rows it changed, a new account's three favourites and
// every change survive a restart, and the program takes in the favourites
// file of earlier versions once. The routes take the local identity
// service's tokens; zarn's own calls push and pull.
#include "CatalogueServer.h"
#include "LocalFavorites.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContentIdentity.h"

#include "Platform/Await.h"

#include "tests/support/FavoritesServers.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace ZarnKit;
using Platform::Timestamp;
using ZarnTesting::FavoriteTable;
using ZarnTesting::LocalFavoriteStore;

namespace {

const QString kAlice = QStringLiteral("alice");

Timestamp at(const char* iso) { return Timestamp::fromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs)); }

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC(); }

// One line a row, in order, for comparing tables.
QStringList lines(const FavoriteTable& table)
{
    QStringList result;
    for (auto user = table.cbegin(); user != table.cend(); ++user)
        for (auto row = user->cbegin(); row != user->cend(); ++row)
            result.push_back(QStringLiteral("%1 %2 %3 %4 %5 %6")
                                 .arg(user.key())
                                 .arg(row.key())
                                 .arg(row->isDeleted ? QStringLiteral("deleted") : QStringLiteral("kept"),
                                      row->createdAt.toUTC().toString(Qt::ISODateWithMs),
                                      row->updatedAt.toUTC().toString(Qt::ISODateWithMs),
                                      row->receivedAt.toUTC().toString(Qt::ISODateWithMs)));
    result.sort();
    return result;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a file of the store's earlier versions held: two users, a deleted row.
const QByteArray kEarlierFile = R"({"alice":[)"
                                R"({"wallpaperId":7,"isDeleted":false,"createdAt":"2024-01-01T00:00:00.125Z","updatedAt":"2024-06-01T10:00:00.500Z","receivedAt":"2024-06-01T10:00:01.000Z"},)"
                                R"({"wallpaperId":9,"isDeleted":true,"createdAt":"2024-01-02T00:00:00.000Z","updatedAt":"2024-06-02T00:00:00.000Z","receivedAt":"2024-06-02T00:00:00.250Z"}],)"
                                R"("bob":[)"
                                R"({"wallpaperId":7,"isDeleted":false,"createdAt":"2023-12-31T23:59:59.999Z","updatedAt":"2023-12-31T23:59:59.999Z","receivedAt":"2024-01-01T00:00:00.000Z"}]})";

FavoriteTable earlierTable()
{
    FavoriteTable table;
    table[kAlice].insert(7, {.isDeleted = false,
                             .createdAt = utc("2024-01-01T00:00:00.125Z"),
                             .updatedAt = utc("2024-06-01T10:00:00.500Z"),
                             .receivedAt = utc("2024-06-01T10:00:01.000Z")});
    table[kAlice].insert(9, {.isDeleted = true,
                             .createdAt = utc("2024-01-02T00:00:00.000Z"),
                             .updatedAt = utc("2024-06-02T00:00:00.000Z"),
                             .receivedAt = utc("2024-06-02T00:00:00.250Z")});
    table[QStringLiteral("bob")].insert(7, {.isDeleted = false,
                                            .createdAt = utc("2023-12-31T23:59:59.999Z"),
                                            .updatedAt = utc("2023-12-31T23:59:59.999Z"),
                                            .receivedAt = utc("2024-01-01T00:00:00.000Z")});
    return table;
}

}  // namespace

class LocalCatalogueFavoritesTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    ZarnTest::FavoritesServers servers_;
    std::shared_ptr<AuthManager> alice_;
    std::optional<QTemporaryDir> folder_;
    std::optional<LocalFavoriteStore> store_;

    ZarnTesting::CatalogueServer& server() { return servers_.server(); }
    QString database() const { return folder_->filePath(QStringLiteral("catalogue-favorites.sqlite")); }
    // The program's own, apart from the one this process serves from.
    QString programDatabase() const { return folder_->filePath(QStringLiteral("program.sqlite")); }
    QString earlierFile() const { return folder_->filePath(QStringLiteral("catalogue-favorites.json")); }

    // The server over the store at database(), as the program serves it after a (re)start.
    void serveFromStore()
    {
        server().favoriteHooks() = {};
        store_.reset();
        store_.emplace(database());
        ZarnTesting::keepFavoritesIn(server(), *store_);
    }

    void upload(QList<ZarnLocalFavorite> favorites) { Platform::waitFor(ZarnNextAPI::uploadFavorites(std::move(favorites))); }

    // The program's exit code with `arguments` once it has started (or failed to); its errors in `errors`.
    int runProgram(const QStringList& arguments, QByteArray& errors)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZARN_CATALOGUE_SERVER), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        if (!program.waitForStarted(10'000)) return -1;
        // The address is printed once the store is open and the earlier file taken in.
        if (program.waitForReadyRead(20'000) && program.canReadLine()) program.terminate();
        if (!program.waitForFinished(10'000)) program.kill();
        program.waitForFinished(5'000);
        errors = program.readAllStandardError();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(servers_.start(), qPrintable(servers_.failure()));
        alice_ = servers_.signedIn(kAlice);
    }

    void init()
    {
        ContentIdentity::setCurrent(alice_);
        servers_.reset();
        folder_.emplace();
        serveFromStore();
    }

    void cleanup()
    {
        server().favoriteHooks() = {};
        store_.reset();
        folder_.reset();
    }

    void cleanupTestCase()
    {
        ContentIdentity::setCurrent(nullptr);
        ZarnTest::identityClientKeychain().removeAll();
    }

    // A push commits to the store only when one of its rows changed what the
    // server keeps; what the store holds is what the routes serve.
    void aPushWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<QList<ZarnLocalFavorite>>("push");
        QTest::addColumn<bool>("written");
        const Timestamp created = at("2024-01-01T00:00:00.000Z");
        const ZarnLocalFavorite kept7{.id = 7, .isDeleted = false, .createdAt = created, .updatedAt = at("2024-06-01T00:00:00.000Z")};
        const ZarnLocalFavorite kept8{.id = 8, .isDeleted = false, .createdAt = created, .updatedAt = at("2024-06-02T00:00:00.000Z")};
        QTest::newRow("rows already kept") << QList{kept7, kept8} << false;
        QTest::newRow("an older change")
            << QList{ZarnLocalFavorite{.id = 7, .isDeleted = true, .createdAt = created, .updatedAt = at("2024-05-01T00:00:00.000Z")}}
            << false;
        QTest::newRow("an empty push") << QList<ZarnLocalFavorite>{} << false;
        QTest::newRow("a newer change among kept rows")
            << QList{kept8, ZarnLocalFavorite{.id = 7, .isDeleted = true, .createdAt = created, .updatedAt = at("2024-07-01T00:00:00.000Z")}}
            << true;
        QTest::newRow("a new favourite")
            << QList{kept7, ZarnLocalFavorite{.id = 9, .isDeleted = false, .createdAt = created, .updatedAt = created}} << true;
    }

    void aPushWritesOnlyWhatChanged()
    {
        QFETCH(QList<ZarnLocalFavorite>, push);
        QFETCH(bool, written);
        const Timestamp created = at("2024-01-01T00:00:00.000Z");
        upload({{.id = 7, .isDeleted = false, .createdAt = created, .updatedAt = at("2024-06-01T00:00:00.000Z")},
                {.id = 8, .isDeleted = false, .createdAt = created, .updatedAt = at("2024-06-02T00:00:00.000Z")}});

        // Another connection's data_version moves with every commit it did not make.
        const QString name = QStringLiteral("observer");
        {
            QSqlDatabase observer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            observer.setDatabaseName(database());
            QVERIFY(observer.open());
            QSqlQuery version(observer);
            const auto dataVersion = [&version] {
                return version.exec(QStringLiteral("PRAGMA data_version")) && version.next() ? version.value(0).toLongLong() : -1;
            };
            const qint64 before = dataVersion();
            QVERIFY(before >= 0);
            upload(push);
            QCOMPARE(dataVersion() != before, written);
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(lines(LocalFavoriteStore(database()).read()), lines(server().favorites()));
        QCOMPARE(server().requests(QStringLiteral("/v3/users/favorites")).last().status, 204);
    }

    // A new account's three favourites are kept as it is welcomed; after a
    // restart it is not welcomed again and every change is still there.
    void aRestartKeepsTheFavorites()
    {
        ZarnTesting::welcomeWithFirstFavorites(server());
        const ZarnRemoteFavoritesPage welcomed = Platform::waitFor(ZarnNextAPI::fetchFavorites(std::nullopt));
        QCOMPARE(welcomed.favorites.size(), 3);
        const qint64 removed = welcomed.favorites.first().wallpaper.id;
        upload({{.id = removed, .isDeleted = true, .createdAt = welcomed.favorites.first().createdAt, .updatedAt = Timestamp::now()}});
        const QStringList served = lines(server().favorites());
        const ZarnRemoteFavoritesPage beforeRestart = Platform::waitFor(ZarnNextAPI::fetchFavorites(std::nullopt));

        server().favorites().clear();
        serveFromStore();
        ZarnTesting::welcomeWithFirstFavorites(server());
        QCOMPARE(lines(server().favorites()), served);
        const ZarnRemoteFavoritesPage listed = Platform::waitFor(ZarnNextAPI::fetchFavorites(std::nullopt));
        QVERIFY(listed.favorites == beforeRestart.favorites);
        QCOMPARE(listed.favorites.size(), 3);
        for (const auto& favorite : listed.favorites) QCOMPARE(favorite.isDeleted, favorite.wallpaper.id == removed);
    }

    // The program takes in the file once, keeps it aside, and starts over the
    // store alone the next time; the store is the user's alone.
    void theProgramTakesInTheFileOfEarlierVersions()
    {
        QFile file(earlierFile());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kEarlierFile) == kEarlierFile.size());
        file.close();
        const QStringList arguments{QStringLiteral("--favorites"), programDatabase(), QStringLiteral("--import-favorites"), earlierFile()};
        QByteArray errors;
        QCOMPARE(runProgram(arguments, errors), 0);
        QVERIFY2(errors.isEmpty(), errors.constData());
        QVERIFY(!QFile::exists(earlierFile()));
        QCOMPARE(fileBytes(earlierFile() + QStringLiteral(".imported")), kEarlierFile);
        QCOMPARE(lines(LocalFavoriteStore(programDatabase()).read()), lines(earlierTable()));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther;
        QCOMPARE(QFileInfo(programDatabase()).permissions() & others, QFileDevice::Permissions());

        QCOMPARE(runProgram(arguments, errors), 0);
        QCOMPARE(lines(LocalFavoriteStore(programDatabase()).read()), lines(earlierTable()));
        QCOMPARE(fileBytes(earlierFile() + QStringLiteral(".imported")), kEarlierFile);
    }

    // A file that cannot be taken in stops the start, and stays where it was.
    void anUnreadableEarlierFileStopsTheStart()
    {
        QFile file(earlierFile());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{\"alice\":[") > 0);
        file.close();
        QByteArray errors;
        QCOMPARE(runProgram({QStringLiteral("--favorites"), programDatabase(), QStringLiteral("--import-favorites"), earlierFile()}, errors), 1);
        QVERIFY2(errors.contains("holds no favourites"), errors.constData());
        QCOMPARE(fileBytes(earlierFile()), QByteArray("{\"alice\":["));
        QVERIFY(!QFile::exists(earlierFile() + QStringLiteral(".imported")));
    }
};

ZARN_TEST_MAIN(LocalCatalogueFavoritesTest)
#include "tst_LocalCatalogueFavorites.moc"

#include "Platform/Log/LogRegistry.h"
#include "Platform/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using Platform::UserDefaults;

namespace {
// Collects the records the platform layers write.
class RecordingSink : public Platform::LogSink {
public:
    void write(const Platform::LogRecord& record) override { messages.push_back(record.message); }
    QStringList messages;
};
}  // namespace

class UserDefaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sink_ = std::make_shared<RecordingSink>();
        Platform::LogRegistry::shared().add(sink_, Platform::kLogMaskAll);
    }

    void init() { sink_->messages.clear(); }

    void everyTypeSurvivesARestart()
    {
        const QString probe = QStringLiteral(ZARN_SETUP_PROBE);
        QProcess writer;
        writer.setProcessEnvironment(environment_.processEnvironment());
        writer.start(probe, {QStringLiteral("defaults-write")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);

        QProcess reader;
        reader.setProcessEnvironment(environment_.processEnvironment());
        reader.start(probe, {QStringLiteral("defaults-read")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonObject report = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        const QJsonObject types = report.value(QStringLiteral("types")).toObject();
        QCOMPARE(types.value(QStringLiteral("bool")).toString(), QStringLiteral("bool"));
        QCOMPARE(types.value(QStringLiteral("integer")).toString(), QStringLiteral("qlonglong"));
        QCOMPARE(types.value(QStringLiteral("double")).toString(), QStringLiteral("double"));
        QCOMPARE(types.value(QStringLiteral("text")).toString(), QStringLiteral("QString"));
        QCOMPARE(types.value(QStringLiteral("bytes")).toString(), QStringLiteral("QByteArray"));
        QCOMPARE(types.value(QStringLiteral("date")).toString(), QStringLiteral("QDateTime"));
        QCOMPARE(types.value(QStringLiteral("list")).toString(), QStringLiteral("QVariantList"));
        QCOMPARE(types.value(QStringLiteral("map")).toString(), QStringLiteral("QVariantMap"));
        QVERIFY2(report.value(QStringLiteral("equal")).toBool(), "values read back differ from those written");
    }

    void valuesAreVisibleToANewInstanceAndRemovalPersists()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("roundtrip"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("a"), 1));
        QVERIFY(suite->set(QStringLiteral("b"), QStringLiteral("x")));
        suite->set(QStringLiteral("b"), QVariant());
        QVERIFY(!suite->contains(QStringLiteral("b")));

        const auto decoded = UserDefaults::decode(readFile(suite->filePath()), nullptr);
        QVERIFY(decoded);
        QCOMPARE(decoded->value(QStringLiteral("a")), QVariant(qlonglong(1)));
        QVERIFY(!decoded->contains(QStringLiteral("b")));
    }

    void unsupportedValuesAreRefused()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("refusals"));
        QVERIFY(!suite->set(QStringLiteral("url"), QUrl(QStringLiteral("https://example.invalid"))));
        QVERIFY(!suite->contains(QStringLiteral("url")));
        QVERIFY(!suite->set(QStringLiteral("nested"), QVariantList{QUrl()}));
    }

    void suiteOpensOnlyWhereItsFileCanExist_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("dot-dot") << QStringLiteral("..");
        QTest::newRow("hidden") << QStringLiteral(".hidden");
        QTest::newRow("empty") << QString();
        QTest::newRow("folder in the way") << QStringLiteral("blocked");
    }

    void suiteOpensOnlyWhereItsFileCanExist()
    {
        QFETCH(QString, name);
        QDir().mkpath(environment_.configHome() + QStringLiteral("/zarn/blocked.json"));
        QVERIFY(UserDefaults::suite(name) == nullptr);
    }

    void openingCreatesTheFile()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("fresh"));
        QVERIFY(suite);
        QVERIFY(QFile::exists(suite->filePath()));
    }

    void anExistingSuiteOpensOnlyFromItsFile()
    {
        const QString name = QStringLiteral("left-behind");
        const QString path = environment_.configHome() + QStringLiteral("/zarn/left-behind.json");
        QVERIFY(UserDefaults::existingSuite(name) == nullptr);
        QVERIFY(!QFile::exists(path));

        QVERIFY(UserDefaults::suite(name)->set(QStringLiteral("key"), 7));
        auto* existing = UserDefaults::existingSuite(name);
        QVERIFY(existing);
        QCOMPARE(existing->object(QStringLiteral("key")), QVariant(qlonglong(7)));

        // Gone from disk: no longer there, even though it was open.
        QVERIFY(QFile::remove(path));
        QVERIFY(UserDefaults::existingSuite(name) == nullptr);
        QVERIFY(!QFile::exists(path));
    }

    void corruptFileIsKeptAsideAndTheSuiteStartsEmpty()
    {
        const QString folder = environment_.configHome() + QStringLiteral("/zarn");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/corrupt.json");
        writeFile(path, "{ this is not json");

        auto* suite = UserDefaults::suite(QStringLiteral("corrupt"));
        QVERIFY(suite);
        QVERIFY(suite->dictionaryRepresentation().isEmpty());
        const QStringList kept = QDir(folder).entryList({QStringLiteral("corrupt.json.corrupt-*")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(folder + QLatin1Char('/') + kept.front()), QByteArray("{ this is not json"));
        QCOMPARE(sink_->messages.size(), 1);
        QVERIFY(sink_->messages.front().contains(QStringLiteral("unreadable")));

        QVERIFY(suite->set(QStringLiteral("after"), true));
        QCOMPARE(UserDefaults::decode(readFile(path), nullptr)->value(QStringLiteral("after")), QVariant(true));
    }

    void synchronizePicksUpAnotherWriter()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("shared"));
        suite->set(QStringLiteral("mine"), 1);
        QVariantMap changed = suite->dictionaryRepresentation();
        changed.insert(QStringLiteral("theirs"), QStringLiteral("v"));
        QTest::qWait(10);
        writeFile(suite->filePath(), UserDefaults::encode(changed));
        QVERIFY(suite->synchronize());
        QCOMPARE(suite->object(QStringLiteral("theirs")), QVariant(QStringLiteral("v")));
    }

    void removingTheDomainEmptiesTheSuite()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("removable"));
        suite->set(QStringLiteral("k"), 1);
        UserDefaults::removePersistentDomain(QStringLiteral("removable"));
        QVERIFY(suite->dictionaryRepresentation().isEmpty());
        QVERIFY(UserDefaults::decode(readFile(suite->filePath()), nullptr)->isEmpty());
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<RecordingSink> sink_;
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_UserDefaults.moc"

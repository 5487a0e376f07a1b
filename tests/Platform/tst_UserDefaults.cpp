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

    // One unreadable value is reported with its key; the others stay in use and
    // the file as it was is kept beside the suite.
    void malformedValuesAreReportedAndKept_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bytes that are not base64") << QByteArray(R"({"data":"s"})") << R"("data" holds "s")";
        QTest::newRow("bytes not as written") << QByteArray(R"({"data":"cx=="})") << R"("data" holds "cx==")";
        QTest::newRow("bytes with a space") << QByteArray(R"({"data":"c w=="})") << R"("data" holds "c w==")";
        QTest::newRow("integer with a fraction") << QByteArray(R"({"int":"12.5"})") << R"("int" holds "12.5")";
        QTest::newRow("integer beyond 64 bits") << QByteArray(R"({"int":"9223372036854775808"})")
                                                << R"("int" holds "9223372036854775808")";
        QTest::newRow("integer as a number") << QByteArray(R"({"int":12})") << R"("int" holds 12)";
        QTest::newRow("date that is no number") << QByteArray(R"({"date":"soon"})") << R"("date" holds "soon")";
        QTest::newRow("flag as text") << QByteArray(R"({"bool":"yes"})") << R"("bool" holds "yes")";
        QTest::newRow("bad element") << QByteArray(R"({"array":[{"int":"1"},{"int":"x"}]})")
                                     << R"(element 1: "int" holds "x")";
        QTest::newRow("bad member") << QByteArray(R"({"dict":{"m":{"double":"1,5"}}})") << R"(member "m": "double" holds "1,5")";
        QTest::newRow("unknown type") << QByteArray(R"({"color":"red"})") << R"(unknown type "color")";
        QTest::newRow("untyped") << QByteArray(R"("plain")") << "not an object with one typed member";
    }

    void malformedValuesAreReportedAndKept()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, reason);
        const QString name = QStringLiteral("malformed-%1").arg(++malformedSuites_);
        const QString folder = environment_.configHome() + QStringLiteral("/zarn");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".json");
        const QByteArray original = R"({"version":1,"values":{"good":{"int":"7"},"bad":)" + stored + "}}";
        writeFile(path, original);

        auto* suite = UserDefaults::suite(name);
        QVERIFY(suite);
        QCOMPARE(suite->dictionaryRepresentation(), (QVariantMap{{QStringLiteral("good"), qlonglong(7)}}));
        QCOMPARE(sink_->messages.size(), 1);
        const QString message = sink_->messages.front();
        QVERIFY2(message.contains(QStringLiteral(R"(key "bad": )") + reason), qPrintable(message));
        const QStringList kept = QDir(folder).entryList({name + QStringLiteral(".json.corrupt-*")});
        QCOMPARE(kept.size(), 1);
        QVERIFY(message.contains(kept.front()));

        QVERIFY(suite->set(QStringLiteral("after"), true));
        QCOMPARE(readFile(folder + QLatin1Char('/') + kept.front()), original);
        QCOMPARE(UserDefaults::decode(readFile(path), nullptr)->value(QStringLiteral("good")), QVariant(qlonglong(7)));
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
    int malformedSuites_ = 0;
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_UserDefaults.moc"

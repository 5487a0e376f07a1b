// The readable device name from a fixture copy of /sys/class/dmi/id.
#include "Platform/DeviceModel.h"

#include "tests/support/GuardedTestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Table markers for an entry that is not a readable file.
const QByteArray missing = QByteArrayLiteral("\x01missing");
// writeEntry compares the whole content with this value, so a marker must not equal the content of
// a row that means a real file.
const QByteArray directory = QByteArrayLiteral("\x01directory");

// A failed check returns from this helper only; the calling test still runs on to its own
// comparison.
void writeEntry(const QString& folder, const QString& name, const QByteArray& content)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (content == missing) return;
    if (content == directory) {
        // A directory under the entry's name exists but cannot be read as a file, whatever rights
        // the test runs with.
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file closes as the function returns, so the content is on disk before the description is
    // asked for.
    QCOMPARE(file.write(content), content.size());
}

}  // namespace

class DeviceModelTest : public QObject {
    Q_OBJECT

private slots:
    void readableDescription_data()
    {
        QTest::addColumn<QByteArray>("vendor");
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QString>("description");
        QTest::newRow("vendor and product") << QByteArray("Dell Inc.\n") << QByteArray("XPS 13 9310\n")
                                            << "Dell Inc. XPS 13 9310";
        QTest::newRow("whitespace collapsed") << QByteArray("  Framework \n") << QByteArray("Laptop 13\t (AMD Ryzen)\n\n")
                                              << "Framework Laptop 13 (AMD Ryzen)";
        // A product that already begins with the vendor is used alone, so "HP" does not appear
        // twice.
        QTest::newRow("product names the vendor") << QByteArray("HP\n") << QByteArray("HP EliteBook 840 G5\n")
                                                  << "HP EliteBook 840 G5";
        // The match ignores case, and the product's spelling is the one that is kept.
        QTest::newRow("product equals vendor") << QByteArray("QEMU\n") << QByteArray("qemu\n") << "qemu";
        // "Dellmark" starts with "Dell" but runs on with a letter, so the vendor must still be put
        // in front.
        QTest::newRow("vendor only a prefix of a word") << QByteArray("Dell\n") << QByteArray("Dellmark 5\n")
                                                        << "Dell Dellmark 5";
        QTest::newRow("vendor only") << QByteArray("QEMU\n") << missing << "QEMU";
        QTest::newRow("product only") << QByteArray("\n") << QByteArray("Standard PC (Q35 + ICH9, 2009)\n")
                                      << "Standard PC (Q35 + ICH9, 2009)";
        QTest::newRow("placeholder vendor") << QByteArray("To be filled by O.E.M.\n") << QByteArray("B450M DS3H\n")
                                            << "B450M DS3H";
        QTest::newRow("both placeholders") << QByteArray("System manufacturer\n") << QByteArray("System Product Name\n")
                                           << "Linux PC";
        QTest::newRow("both missing") << missing << missing << "Linux PC";
        // An empty array still creates a file of zero bytes, unlike the missing marker, which
        // creates none.
        QTest::newRow("both empty") << QByteArray() << QByteArray(" \n") << "Linux PC";
        QTest::newRow("unreadable") << directory << directory << "Linux PC";
    }

    void readableDescription()
    {
        QFETCH(QByteArray, vendor);
        QFETCH(QByteArray, product);
        QFETCH(QString, description);
        QTemporaryDir dmi;
        writeEntry(dmi.path(), QStringLiteral("sys_vendor"), vendor);
        writeEntry(dmi.path(), QStringLiteral("product_name"), product);
        QCOMPARE(Platform::DeviceModel::readableDescription(dmi.path()), description);
    }

    void missingFolderGivesTheFallback()
    {
        QTemporaryDir parent;
        // The temporary parent is new and empty, so "absent" cannot exist below it.
        QCOMPARE(Platform::DeviceModel::readableDescription(parent.path() + QStringLiteral("/absent")),
                 Platform::DeviceModel::fallbackDescription());
    }
};

ZARN_TEST_GUILESS_MAIN(DeviceModelTest)
#include "tst_DeviceModel.moc"

/*
 * Checks exclusive file creation in a fresh temporary folder for each row. The row says what is at
 * the path beforehand, whether the call should report a problem, and what should be there
 * afterwards. Null and empty byte arrays mean different things throughout: no file, and a file
 * with no content.
 */
#include "Platform/AtomicFile.h"

#include "tests/support/GuardedTestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_AtomicFile : public QObject {
    Q_OBJECT

private slots:
    void createsOnlyWhereNoFileIs_data();
    void createsOnlyWhereNoFileIs();
};

void tst_AtomicFile::createsOnlyWhereNoFileIs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("before");  // null: no file
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("after");   // null: no file
    QTest::newRow("no file yet") << QStringLiteral("suite.json") << QByteArray() << false << QByteArray("{}");
    QTest::newRow("a file is there") << QStringLiteral("suite.json") << QByteArray("theirs") << false << QByteArray("theirs");
    // An existing file is no failure even when empty: the call reports no problem and must not
    // fill it with "{}".
    QTest::newRow("an empty file is there") << QStringLiteral("suite.json") << QByteArray("") << false << QByteArray("");
    // The test puts a plain file at "blocker", so no folder can hold suite.json and creation has
    // to fail.
    QTest::newRow("its folder is a file") << QStringLiteral("blocker/suite.json") << QByteArray() << true << QByteArray();
}

void tst_AtomicFile::createsOnlyWhereNoFileIs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, before);
    QFETCH(bool, fails);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = folder.filePath(name);
    if (!before.isNull()) {
        // The inner scope closes this file, and so flushes it, before the call under test looks at
        // the path.
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(before);
    }

    const std::optional<QString> problem = Platform::createFileExclusively(path, QByteArray("{}"));
    QCOMPARE(problem.has_value(), fails);
    if (problem) QVERIFY(!problem->isEmpty());
    QFile file(path);
    // Existence is compared separately because an empty array and a null one compare equal.
    QCOMPARE(file.exists(), !after.isNull());
    if (!after.isNull()) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), after);
    }
    // Nothing written aside is left behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral(".new-")),
             QStringList());
}

ZARN_TEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_AtomicFile.moc"

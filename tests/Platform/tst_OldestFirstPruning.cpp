/*
 * Checks a pruning function that deletes files from the oldest on until a total size is down to a
 * target. Each row lists candidates with their ages, the size to start from and the target. The
 * test creates the files, runs the pruning once, and compares the reported removals, the remaining
 * size and the files left on disk.
 */
#include "Platform/OldestFirstPruning.h"

#include "tests/support/GuardedTestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Files of 10 bytes each; `age` in seconds before a fixed moment. A name
// starting with "gone" is a candidate whose file is not there, so its removal
// fails.
class tst_OldestFirstPruning : public QObject {
    Q_OBJECT

private slots:
    void removesTheOldestWhileOverTarget_data();
    void removesTheOldestWhileOverTarget();
};

void tst_OldestFirstPruning::removesTheOldestWhileOverTarget_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("ages");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<qint64>("remaining");

    const QStringList abc{"a", "b", "c"};
    QTest::newRow("at the target") << abc << QList<int>{3, 2, 1} << qint64(30) << qint64(30) << QStringList() << qint64(30);
    // b is the oldest and c the next: 30 - 10 = 20 is still over 15, 20 - 10 = 10 is not, so a
    // stays.
    QTest::newRow("oldest first") << abc << QList<int>{1, 3, 2} << qint64(30) << qint64(15) << QStringList{"b", "c"}
                                  << qint64(10);
    // With equal times the path decides, not the place in the list. Reaching the target exactly is
    // enough: 30 - 10 = 20 ends it after a.
    QTest::newRow("equal times by path") << QStringList{"c", "a", "b"} << QList<int>{5, 5, 5} << qint64(30) << qint64(20)
                                         << QStringList{"a"} << qint64(20);
    // The candidates make up only 30 of the 50 bytes. After two removals 30 is still over 25, so
    // the third goes as well, and the 20 bytes outside the list remain.
    QTest::newRow("kept files still count") << abc << QList<int>{3, 2, 1} << qint64(50) << qint64(25)
                                            << QStringList{"a", "b", "c"} << qint64(20);
    // The missing file is tried first but takes nothing off the total. If its 10 bytes were
    // counted, the pruning would stop after a and leave b.
    QTest::newRow("a failed removal is passed over") << QStringList{"gone", "a", "b"} << QList<int>{9, 2, 1} << qint64(30)
                                                     << qint64(15) << QStringList{"a", "b"} << qint64(10);
}

void tst_OldestFirstPruning::removesTheOldestWhileOverTarget()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, ages);
    QFETCH(qint64, total);
    QFETCH(qint64, target);
    QFETCH(QStringList, removed);
    QFETCH(qint64, remaining);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    std::vector<Platform::PrunableFile> candidates;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = folder.filePath(names[i]);
        if (!names[i].startsWith(u"gone")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(10, 'x')), 10);
        }
        // The files were all written just now, so the expected order can come only from the times
        // handed over here.
        candidates.push_back({path, 10, now.addSecs(-ages[i])});
    }

    const Platform::Pruned pruned = Platform::removeOldestFirst(candidates, total, target);

    QStringList expected;
    // The order counts in this comparison: removals are reported as they happened, oldest first.
    for (const QString& name : removed) expected << folder.filePath(name);
    QCOMPARE(pruned.removed, expected);
    QCOMPARE(pruned.remaining, remaining);
    for (const QString& name : names)
        QCOMPARE(QFile::exists(folder.filePath(name)), !name.startsWith(u"gone") && !removed.contains(name));
}

ZARN_TEST_GUILESS_MAIN(tst_OldestFirstPruning)
#include "tst_OldestFirstPruning.moc"

/*
 * Runs Platform::makePrivateFolder on folders that are missing, too open, too closed or already
 * right, and expects mode 0700 after each. The mode is read back from the file system, and a file
 * is then created inside to show the folder works. A path held by a plain file must throw instead.
 * Each case builds its own temporary root, so the cases share no state.
 */
#include "Platform/FileSystemError.h"
#include "Platform/PrivateFolder.h"

#include "tests/support/GuardedTestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class tst_PrivateFolder : public QObject {
    Q_OBJECT

private slots:
    void leavesTheFolderToItsOwner_data();
    void leavesTheFolderToItsOwner();
    void refusesAFileInTheWay();

private:
    static int modeOf(const QString& path)
    {
        // The mask 07777 keeps the set-id and sticky bits, so a folder left at 02700 does not pass
        // for 0700. A failed stat gives -1, which no mode equals.
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
        return int(status.st_mode & 07777);
    }
};

void tst_PrivateFolder::leavesTheFolderToItsOwner_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("before");  // -1: no folder yet
    QTest::newRow("new") << QStringLiteral("made") << -1;
    QTest::newRow("new, with missing parents") << QStringLiteral("a/b/made") << -1;
    QTest::newRow("open to everyone") << QStringLiteral("made") << 0777;
    QTest::newRow("readable by group and others") << QStringLiteral("made") << 0755;
    QTest::newRow("set-group-id") << QStringLiteral("made") << 02700;
    QTest::newRow("not writable by its owner") << QStringLiteral("made") << 0500;
    QTest::newRow("already private") << QStringLiteral("made") << 0700;
}

void tst_PrivateFolder::leavesTheFolderToItsOwner()
{
    QFETCH(QString, name);
    QFETCH(int, before);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(name);
    if (before >= 0) {
        QVERIFY(QDir().mkpath(folder));
        // Unlike the mode given at creation, chmod is not cut by the umask, so 0777 really is
        // 0777.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(before)), 0);
    }
    Platform::makePrivateFolder(folder);
    QCOMPARE(modeOf(folder), 0700);
    // Usable at once: a file can be made inside.
    QFile inside(folder + QStringLiteral("/file"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
}

void tst_PrivateFolder::refusesAFileInTheWay()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("taken"));
    QFile taken(path);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    QVERIFY_THROWS_EXCEPTION(Platform::FileSystemError, Platform::makePrivateFolder(path));
    // The refusal must also leave the existing file where it was.
    QVERIFY(QFileInfo(path).isFile());
}

ZARN_TEST_GUILESS_MAIN(tst_PrivateFolder)
#include "tst_PrivateFolder.moc"

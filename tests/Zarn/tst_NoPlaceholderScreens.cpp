// No screen of the program is a stand-in: nothing in the program's sources
// names or builds the name-only page that stood for screens still to come.
#include "tests/support/GuardedTestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// Reads the .cpp and .h files under five source folders line by line and fails if one holds the
// word `placeholderScreen`. The tests folder is not searched, so a test may mention it.
class NoPlaceholderScreensTest : public QObject {
    Q_OBJECT

private slots:
    void noSourceBuildsThePlaceholderPage()
    {
        const QString root = QStringLiteral(ZARN_SOURCE_DIR);
        // The `\b` on both sides asks for the whole word in this exact case, so a longer name that
        // merely contains it does not count.
        const QRegularExpression use(QStringLiteral("\\bplaceholderScreen\\b"));
        QStringList uses;
        for (const char* folder : {"Zarn", "ZarnKit", "ZarnUI", "Platform", "Velmora"}) {
            QDirIterator files(root + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                               QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
                // A hit is noted as path:line, with the root and its slash cut off and the index
                // raised by one.
                for (qsizetype index = 0; index < lines.size(); ++index)
                    if (use.match(lines.at(index)).hasMatch())
                        uses << QStringLiteral("%1:%2").arg(path.mid(root.size() + 1)).arg(index + 1);
            }
        }
        // Checked after the last folder, so one failure lists every hit.
        QVERIFY2(uses.isEmpty(), qPrintable(QStringLiteral("stand-in pages built at: ") + uses.join(QStringLiteral(", "))));
    }
};

ZARN_TEST_GUILESS_MAIN(NoPlaceholderScreensTest)
#include "tst_NoPlaceholderScreens.moc"

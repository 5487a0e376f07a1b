// The check for the coroutine shapes that g++ 12 miscompiles, run over its
// fixtures: it flags every bad shape where it is written, with its kind, and
// nothing in the good ones.
#include "tests/support/GuardedTestMain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

struct Finding {
    QString file;
    int line = 0;
    QString shape;
    // Equality and qHash() below cover the same three fields, as QSet needs: equal findings must
    // hash alike. A field added here has to go into the hash only if it also takes part in the
    // comparison.
    bool operator==(const Finding&) const = default;
};

// Sits in the same namespace as Finding so that QSet finds it by argument-dependent lookup.
size_t qHash(const Finding& finding, size_t seed = 0)
{
    return qHashMulti(seed, finding.file, finding.line, finding.shape);
}

const QString kFixtures = QStringLiteral(ZARN_TRAP_FIXTURES);

// The line of `fixture` that holds the comment `// tag`.
int lineOf(const QString& fixture, const QString& tag)
{
    // Line numbers count from 1, so -1 can stand for both a fixture that does not open and a tag
    // that is not in it.
    QFile file(kFixtures + QLatin1Char('/') + fixture);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    // The tag must follow the slashes directly and end at a colon or the end of the line. So
    // "parenthesised" does not match "// parenthesised beside", and neither does "beside". The
    // line is trimmed before matching, which removes its newline and trailing blanks.
    const QRegularExpression comment(QStringLiteral("// %1(:|$)").arg(QRegularExpression::escape(tag)));
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        if (comment.match(QString::fromUtf8(file.readLine()).trimmed()).hasMatch()) return number;
    }
    return -1;
}

}  // namespace

class CoroutineTrapCheckTest : public QObject {
    Q_OBJECT

    QSet<Finding> findings_;
    // The checker's whole standard output, kept so that a failing row can show what was reported.
    QString output_;

private slots:
    // Qt Test calls this once before the other tests and runs none of them if it fails, so they
    // can rely on findings_ being filled.
    void initTestCase()
    {
        QProcess check;
        check.start(QStringLiteral(ZARN_PYTHON3),
                    {QStringLiteral(ZARN_TRAP_CHECK), QStringLiteral("--build"), QStringLiteral(ZARN_BUILD_DIR),
                     QStringLiteral("--source"), QStringLiteral(ZARN_SOURCE_DIR), QStringLiteral("--only"), kFixtures});
        // Allows five minutes; a checker that cannot be started also ends up here as false.
        QVERIFY(check.waitForFinished(300000));
        const QString errors = QString::fromUtf8(check.readAllStandardError());
        output_ = QString::fromUtf8(check.readAllStandardOutput());
        // 1: something was found; 2 would be a fixture that did not parse.
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 1, qPrintable(errors + output_));
        static const QRegularExpression line(QStringLiteral("^(.+?):(\\d+):\\d+: ([a-z-]+): "));
        for (const QString& text : output_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = line.match(text);
            // Each non-empty line on standard output must be a finding; a summary or progress line
            // there would fail the run.
            QVERIFY2(match.hasMatch(), qPrintable(text));
            findings_.insert({QFileInfo(match.captured(1)).fileName(), match.captured(2).toInt(), match.captured(3)});
        }
    }

    void flagsEachBadShape_data()
    {
        // The tag column repeats the text of a comment in the fixture, so renaming one means
        // renaming the other. The shape column is the checker's own word for the kind.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shape");
        const QString aggregates = QStringLiteral("AggregateTemporaries.cpp");
        QTest::newRow("braced aggregate in the awaited call") << aggregates << "braced" << "aggregate";
        QTest::newRow("designated initializer in the awaited call") << aggregates << "designated" << "aggregate";
        QTest::newRow("parenthesised aggregate in the awaited call") << aggregates << "parenthesised" << "aggregate";
        QTest::newRow("parenthesised aggregate beside the co_await") << aggregates << "parenthesised beside" << "aggregate";
        QTest::newRow("aggregate beside the co_await") << aggregates << "beside" << "aggregate";
        QTest::newRow("aggregate in an expression statement") << aggregates << "statement" << "aggregate";
        const QString defaults = QStringLiteral("DefaultArguments.cpp");
        QTest::newRow("aggregate left to its default") << defaults << "call" << "default-argument";
        QTest::newRow("member call leaving an aggregate to its default") << defaults << "member" << "default-argument";
        QTest::newRow("parenthesised aggregate left to its default")
            << defaults << "parenthesised call" << "default-argument";
        QTest::newRow("member call leaving a parenthesised aggregate to its default")
            << defaults << "parenthesised member" << "default-argument";
        QTest::newRow("constructor leaving a parenthesised aggregate to its default")
            << defaults << "parenthesised constructor" << "default-argument";
        const QString lambdas = QStringLiteral("LambdaCaptures.cpp");
        QTest::newRow("capture by copy") << lambdas << "copied" << "lambda";
        QTest::newRow("init-capture by move") << lambdas << "moved" << "lambda";
        const QString conditions = QStringLiteral("AwaitsInConditions.cpp");
        QTest::newRow("if without locals") << conditions << "if" << "condition";
        QTest::newRow("while with only a parameter") << conditions << "while" << "condition";
        QTest::newRow("switch without locals") << conditions << "switch" << "condition";
        QTest::newRow("do-while without locals") << conditions << "do" << "condition";
        QTest::newRow("for without locals") << conditions << "for" << "condition";
    }

    void flagsEachBadShape()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, tag);
        QFETCH(QString, shape);
        const int line = lineOf(fixture, tag);
        // Tells a missing tag or fixture apart from a shape that the checker did not flag.
        QVERIFY2(line > 0, qPrintable(tag));
        QVERIFY2(findings_.contains({fixture, line, shape}), qPrintable(output_));
    }

    void flagsNothingElse()
    {
        // Every finding is one of the rows above.
        QCOMPARE(findings_.size(), 18);
        // Names the fixtures that must stay free of findings, which still catches a stray one when
        // a missing row keeps the total at 18.
        for (const Finding& finding : std::as_const(findings_)) {
            QVERIFY2(finding.file != QLatin1String("NamedValues.cpp") && finding.file != QLatin1String("ConditionsWithLocals.cpp")
                         && finding.file != QLatin1String("CoroutineLambdas.cpp") && finding.file != QLatin1String("Awaitables.h"),
                     qPrintable(output_));
        }
    }
};

ZARN_TEST_GUILESS_MAIN(CoroutineTrapCheckTest)
#include "tst_CoroutineTrapCheck.moc"

// Parsing, printing and precedence of semantic versions.
#include "Platform/SemanticVersion.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using Platform::SemanticVersion;

// Checks semantic versions through tables of texts. One table holds texts that must parse, and
// print back exactly as they were, or must be refused; another holds lists in ascending precedence
// whose neighbours are compared in both directions. Further tests look at the separate parts, at
// build metadata, which must not affect order or equality, and at the printed form of lists and
// optionals. The tests share no state and can run in any order.
class SemanticVersionTest : public QObject {
    Q_OBJECT

private slots:
    void parsesAndPrints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("release") << "2.1.0" << true;
        QTest::newRow("zeros") << "0.0.0" << true;
        QTest::newRow("pre-release") << "1.0.0-alpha.1" << true;
        // Only the first hyphen starts the pre-release; the later ones belong to the identifiers,
        // here "x-y-z" and "--".
        QTest::newRow("hyphen identifier") << "1.0.0-x-y-z.--" << true;
        QTest::newRow("build metadata") << "1.0.0-beta+exp.sha.5114f85" << true;
        // Leading zeros are allowed in build metadata, while the same digits as a pre-release,
        // 1.0.0-01 below, are refused.
        QTest::newRow("build with leading zero") << "1.0.0+001" << true;
        // This is 2^64 - 1, the largest value that fits; the row "over 64 bits" is one more and
        // must be refused, not wrapped round to 0.
        QTest::newRow("64-bit maximum") << "18446744073709551615.0.0" << true;
        // Pre-release numbers have no such limit. They are kept as text, so 23 digits must come
        // through unchanged.
        QTest::newRow("huge pre-release number") << "1.0.0-99999999999999999999999" << true;
        QTest::newRow("two parts") << "1.0" << false;
        QTest::newRow("four parts") << "1.0.0.0" << false;
        QTest::newRow("v prefix") << "v1.0.0" << false;
        QTest::newRow("leading zero") << "01.0.0" << false;
        QTest::newRow("pre-release leading zero") << "1.0.0-01" << false;
        QTest::newRow("empty pre-release") << "1.0.0-" << false;
        QTest::newRow("empty identifier") << "1.0.0-a..b" << false;
        QTest::newRow("empty build") << "1.0.0+" << false;
        QTest::newRow("underscore") << "1.0.0-alpha_1" << false;
        QTest::newRow("blank") << " 1.0.0" << false;
        QTest::newRow("sign") << "+1.0.0" << false;
        QTest::newRow("over 64 bits") << "18446744073709551616.0.0" << false;
        // U+0661 is a decimal digit in Unicode, so a parser that asks QChar::isDigit() would let
        // it through.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("1.\u0661.0") << false;
        QTest::newRow("text") << "abc" << false;
        QTest::newRow("empty") << "" << false;
    }
    void parsesAndPrints()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto version = SemanticVersion::parse(text);
        QCOMPARE(version.has_value(), valid);
        // A valid text must print back character for character, so nothing may be normalised or
        // dropped in parsing.
        if (version) QCOMPARE(version->toString(), text);
    }

    void keepsItsParts()
    {
        const auto version = SemanticVersion::parse(u"3.14.159-rc.2+build.7");
        QVERIFY(version);
        QCOMPARE(version->major(), 3u);
        QCOMPARE(version->minor(), 14u);
        QCOMPARE(version->patch(), 159u);
        // The identifiers are split at the dots and stay text, the number 2 included.
        QCOMPARE(version->preRelease(), QStringList({"rc", "2"}));
        QCOMPARE(version->buildMetadata(), QStringList({"build", "7"}));
    }

    // Each row's versions in ascending precedence.
    void ordersByPrecedence_data()
    {
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("semver.org chain") << QStringList{"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                                         "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                                                         "1.0.0-rc.1", "1.0.0"};
        // Compared as text, 1.10.0 would come before 1.9.0 and 10.0.0 before 2.0.0.
        QTest::newRow("numbers, not text") << QStringList{"1.9.0", "1.10.0", "2.0.0", "2.1.0", "2.1.1", "10.0.0"};
        QTest::newRow("numeric identifier below alphanumeric") << QStringList{"1.0.0-2", "1.0.0-10", "1.0.0-a"};
        QTest::newRow("ASCII order of identifiers") << QStringList{"1.0.0-Z", "1.0.0-a", "1.0.0-z"};
        // 19 nines and the number after it, of 20 digits. A signed 64-bit integer holds neither,
        // and plain text order would put the one starting with 1 first.
        QTest::newRow("long numeric identifiers")
            << QStringList{"1.0.0-9999999999999999999", "1.0.0-10000000000000000000"};
        QTest::newRow("pre-release of a later patch") << QStringList{"1.0.0", "1.0.1-alpha", "1.0.1"};
    }
    void ordersByPrecedence()
    {
        QFETCH(QStringList, ascending);
        // Compares neighbours only, so a list of n versions gives n - 1 pairs. Writing i + 1 on
        // the left keeps the condition right for an empty list.
        for (qsizetype i = 0; i + 1 < ascending.size(); ++i) {
            const auto lower = SemanticVersion::parse(ascending[i]);
            const auto higher = SemanticVersion::parse(ascending[i + 1]);
            QVERIFY2(lower && higher, qPrintable(ascending[i] + " / " + ascending[i + 1]));
            QVERIFY2(*lower < *higher, qPrintable(ascending[i] + " < " + ascending[i + 1]));
            QVERIFY2(*higher > *lower, qPrintable(ascending[i + 1] + " > " + ascending[i]));
            QVERIFY(*lower != *higher);
        }
    }

    void ignoresBuildMetadataInOrderAndEquality()
    {
        const auto a = SemanticVersion::parse(u"1.0.0+a");
        const auto b = SemanticVersion::parse(u"1.0.0+b.2");
        QVERIFY(a && b);
        QVERIFY(*a == *b);
        // Neither may be less than the other, or the order would contradict the equality just
        // checked.
        QVERIFY(!(*a < *b) && !(*b < *a));
        // Metadata on one side only makes no difference either, also after a pre-release.
        QCOMPARE(*SemanticVersion::parse(u"1.0.0-rc.1+x") <=> *SemanticVersion::parse(u"1.0.0-rc.1"),
                 std::strong_ordering::equal);
    }

    void describesListsAndOptionals()
    {
        QCOMPARE(Platform::describe(QList<SemanticVersion>{{2, 3, 0}, {2, 2, 0}}), QStringLiteral("[2.3.0, 2.2.0]"));
        QCOMPARE(Platform::describe(QList<SemanticVersion>{}), QStringLiteral("[]"));
        QCOMPARE(Platform::describe(std::optional<SemanticVersion>(SemanticVersion(2, 1, 0))),
                 QStringLiteral("Optional(2.1.0)"));
        QCOMPARE(Platform::describe(std::optional<SemanticVersion>()), QStringLiteral("nil"));
    }
};

ZARN_TEST_GUILESS_MAIN(SemanticVersionTest)
#include "tst_SemanticVersion.moc"

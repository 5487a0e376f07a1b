// The string literal the KDE backend writes a picture's URL into a Plasma
// script with: exact output for each kind of character, and every text read
// back unchanged by a JSON parser (JSON is JavaScript once U+2028 and U+2029
// are escaped).
#include "Platform/Desktop/ScriptStringLiteral.h"

#include "tests/support/GuardedTestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class ScriptStringLiteralTest : public QObject {
    Q_OBJECT

private slots:
    void encodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
        QTest::newRow("plain URL") << QStringLiteral("file:///home/a/b.jpg") << QStringLiteral("\"file:///home/a/b.jpg\"");
        QTest::newRow("quotes and backslash") << QStringLiteral("a\"b'c\\d") << QStringLiteral("\"a\\\"b\\u0027c\\\\d\"");
        QTest::newRow("control characters") << QStringLiteral("a\nb\r\t\x01\x7f") << QStringLiteral("\"a\\u000ab\\u000d\\u0009\\u0001\\u007f\"");
        QTest::newRow("JavaScript line ends") << QStringLiteral("a\u2028b\u2029") << QStringLiteral("\"a\\u2028b\\u2029\"");
        QTest::newRow("markup and template") << QStringLiteral("</script>${x}") << QStringLiteral("\"\\u003c/script\\u003e${x}\"");
        QTest::newRow("beyond ASCII") << QStringLiteral("Zürich 🌄") << QStringLiteral("\"Z\\u00fcrich \\ud83c\\udf04\"");
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << QStringLiteral("\"\\ud800\"");
    }

    void encodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(Platform::scriptStringLiteral(text), literal);
        if (text.size() == 1 && text.at(0).isSurrogate()) return;  // JSON has no lone surrogates
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(literal).toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed.array().at(0).toString(), text);
    }
};

ZARN_TEST_GUILESS_MAIN(ScriptStringLiteralTest)
#include "tst_ScriptStringLiteral.moc"

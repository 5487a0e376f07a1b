// What of a server's text a label or an alert shows: controls dropped, each
// user-perceived character bounded, the length cut between characters.
#include "Zarn/Common/ClusterBounds.h"
#include "Zarn/Common/ServerText.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace Zarn;

namespace {
// The thumb and the tone lie outside the basic plane, so each takes two QChars; a tone after a
// thumb joins it as one user-perceived character.
const QString kThumb = QStringLiteral("\U0001F44D");
const QString kTone = QStringLiteral("\U0001F3FB");
const QString kEllipsis = QStringLiteral("\u2026");
}  // namespace

class ServerTextTest : public QObject {
    Q_OBJECT

private slots:
    void shownTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("sentence");
        // The bound counts the marks after the base emoji, not the base itself: of 1,000 tones,
        // kMaxMarks stay.
        const QString boundedThumb = kThumb + kTone.repeated(ClusterBounds::kMaxMarks);
        QTest::newRow("plain") << QStringLiteral("Autumn") << QStringLiteral("Autumn") << QStringLiteral("Autumn");
        // Both direction controls go without a replacement, and the letters keep their stored
        // order.
        QTest::newRow("an override dropped") << QStringLiteral("\u202Egpj.exe\u202C") << QStringLiteral("gpj.exe") << QStringLiteral("gpj.exe");
        QTest::newRow("1,000 skin tones on one emoji")
            << "Link " + kThumb + kTone.repeated(1000) << "Link " + boundedThumb << "Link " + boundedThumb;
        const QString letters = QString(1200, u'a');
        // The ellipsis counts towards the length: a cut label is kServerLabelLength - 1 letters
        // plus the ellipsis. The 1,200 letters must exceed both limits for this row to hold.
        QTest::newRow("longer than a label") << letters << QString(kServerLabelLength - 1, u'a') + kEllipsis
                                             << QString(kServerSentenceLength - 1, u'a') + kEllipsis;
        // The emoji bound comes before a sentence's length.
        static_assert(ClusterBounds::kMaxEmoji + 1 < kServerSentenceLength);
        const QString toned = QString(kThumb + kTone).repeated(ClusterBounds::kMaxEmoji);
        QTest::newRow("as many emoji as are shown") << toned + u'!' << toned + u'!' << toned + u'!';
        // The two thumbs past kMaxEmoji vanish without an ellipsis, and the text after them still
        // shows, so this row expects the same result as the one before.
        QTest::newRow("more emoji than are shown") << toned + kThumb + kThumb + u'!' << toned + u'!' << toned + u'!';
    }

    void shownTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, sentence);
        QCOMPARE(shownServerLabel(text), label);
        QCOMPARE(shownServerSentence(text), sentence);
    }
};

ZARN_TEST_GUILESS_MAIN(ServerTextTest)
#include "tst_ServerText.moc"

/*
 * Checks the signed token: header, claims and signature, each in base64url without padding and
 * joined by dots. A fixed context, secret and time make the result repeatable, so one test can
 * compare whole tokens with signatures computed by other tools. The others split a token with
 * partsOf and read a part back with decodedPart. The signature covers the exact bytes of the
 * encoded claims, which is why member order and escaping are checked as well as values.
 */
#include "ZarnPublicAPI/ZarnRequestSigner.h"
#include "ZarnPublicAPI/ZarnSigningSecretError.h"

#include "tests/support/GuardedTestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ZarnPublicAPI;

namespace {
// Ten digits and the letters a to v make 32 bytes. The rows named after a length depend on this:
// twice the secret plus one byte is 65, and left(31) drops the last one.
const QByteArray kSecret = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

// The slash and plus in authToken and the en dash in osVersion exercise escaping and UTF-8 output.
// Changing a value here invalidates the expected claims and all the signatures in the vector test.
ZarnRequestContext fixedContext()
{
    return {
        .issuer = QStringLiteral("com.zarn.app"),
        .subject = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
        .authToken = QStringLiteral("eyJ.access/token+1"),
        .metadata = {
            .lang = QStringLiteral("en-GB"),
            .build = QStringLiteral("42"),
            .region = QStringLiteral("GB"),
            .osVersion = QStringLiteral("Debian GNU/Linux 12 \u2013 6.1"),
            .timezone = QStringLiteral("Europe/London"),
            .deviceSize = QStringLiteral("2560x1440"),
        },
    };
}

// In seconds this is 1714551302.25, the iat value in the claims. A quarter is exact in binary, so
// the number prints without a rounding tail.
const Platform::Timestamp kFixedTime = Platform::Timestamp::fromMicroseconds(1714551302250000);

// Index 0 is the header, 1 the claims and 2 the signature. The base64url alphabet has no dot, so a
// split cannot cut through a part.
QStringList partsOf(const QString& token) { return token.split(QLatin1Char('.')); }

// By default fromBase64 skips characters it does not know, so a successful read here says nothing
// about the alphabet. The test for unpadded base64url checks the raw token for that reason.
QByteArray decodedPart(const QString& part)
{
    return QByteArray::fromBase64(part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
}  // namespace

class ZarnRequestSignerTest : public QObject {
    Q_OBJECT

private slots:
    void tokenMatchesAVectorMadeOutsideTheCode_data()
    {
        // Made with:
        //   KEY=<the row's secret>
        //   CLAIMS='{"authToken":"eyJ.access/token+1","iat":1714551302.25,"iss":"com.zarn.app","metadata":{"build":"42",
        //     "deviceSize":"2560x1440","lang":"en-GB","osVersion":"Debian GNU/Linux 12 – 6.1","region":"GB",
        //     "timezone":"Europe/London"},"sub":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"}'   (one line, UTF-8)
        //   H=$(printf %s '{"alg":"HS256","typ":"JWT"}' | basenc --base64url -w0 | tr -d '=')
        //   C=$(printf %s "$CLAIMS" | basenc --base64url -w0 | tr -d '=')
        //   S=$(printf %s "$H.$C" | openssl dgst -sha256 -hmac "$KEY" -binary | basenc --base64url -w0 | tr -d '=')
        //   echo "$H.$C.$S"
        QTest::addColumn<QByteArray>("secret");
        // The rows stream plain literals, which QtTest stores as QString, so they fit this column.
        QTest::addColumn<QString>("signature");
        QTest::newRow("32 bytes") << kSecret << "PnLjMQb9fHgiaCEV1H0sBb0JSZLZOhuQ719lfOdQFEz";
        // HMAC fills a key shorter than the 64-byte block with zero bytes, so short secrets need
        // no preparation.
        QTest::newRow("5 bytes") << QByteArray("k3Y9s") << "lhw2bYfolv1K86z1e1G_UxqgqUpFzfu46-QZE3-jIlM";
        // Longer than SHA-256's block: HMAC itself hashes such a key first.
        QTest::newRow("65 bytes") << kSecret + kSecret + 'w' << "dsb9MJtcGXFHlpsQl03SqJHAz8Q7KmqdQuqGJDv4T21";
    }

    void tokenMatchesAVectorMadeOutsideTheCode()
    {
        QFETCH(QByteArray, secret);
        QFETCH(QString, signature);
        // Header and claims are the same for all rows, because the secret affects just the
        // signature.
        const QString signingInput = QStringLiteral(
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJhdXRoVG9rZW4iOiJleUouYWNjZXNzL3Rva2VuKzEiLCJpYXQiOjE3MTQ1NTEzMDIuMjUsImlzcyI6ImNvbS56YXJuLmFwcCIsIm1ldGFk"
            "YXRhIjp7ImJ1aWxkIjoiNDIiLCJkZXZpY2VTaXplIjoiMjU2MHgxNDQwIiwibGFuZyI6ImVuLUdCIiwib3NWZXJzaW9uIjoiRGViaWFuIEdO"
            "VS9MaW51eCAxMiDigJMgNi4xIiwicmVnaW9uIjoiR0IiLCJ0aW1lem9uZSI6IkV1cm9wZS9Mb25kb24ifSwic3ViIjoiM0YyNTA0RTAtNEY4"
            "OS0xMUQzLTlBMEMtMDMwNUU4MkMzMzAxIn0");
        QCOMPARE(ZarnRequestSigner::authorizationToken(fixedContext(), secret, kFixedTime),
                 signingInput + QLatin1Char('.') + signature);
    }

    void claimsWithoutAuthTokenLeaveTheMemberOut()
    {
        ZarnRequestContext context = fixedContext();
        context.authToken.reset();
        const QByteArray claims = decodedPart(partsOf(ZarnRequestSigner::authorizationToken(context, kSecret, kFixedTime))[1]);
        QVERIFY(!claims.contains("authToken"));
        // With authToken gone, iat is the first name in sorted order, so the claims must open with
        // it.
        QVERIFY(claims.startsWith("{\"iat\":1714551302.25,\"iss\":"));
    }

    void membersAreSortedAndSlashesStayPlain()
    {
        const QByteArray claims =
            decodedPart(partsOf(ZarnRequestSigner::authorizationToken(fixedContext(), kSecret, kFixedTime))[1]);
        const QJsonObject object = QJsonDocument::fromJson(claims).object();
        // QJsonObject returns its keys sorted whatever the text looked like, so this checks which
        // names exist. The order in the text is checked by the offsets below.
        QCOMPARE(object.keys(), (QStringList{"authToken", "iat", "iss", "metadata", "sub"}));
        // The metadata members lie between "metadata" and "sub", so one rising list covers both
        // levels. A name that is not found gives -1, which breaks the order after any earlier hit.
        const qsizetype order[] = {claims.indexOf("\"authToken\""), claims.indexOf("\"iat\""), claims.indexOf("\"iss\""),
                                   claims.indexOf("\"metadata\""), claims.indexOf("\"build\""), claims.indexOf("\"deviceSize\""),
                                   claims.indexOf("\"lang\""), claims.indexOf("\"osVersion\""), claims.indexOf("\"region\""),
                                   claims.indexOf("\"timezone\""), claims.indexOf("\"sub\"")};
        QVERIFY(std::is_sorted(std::begin(order), std::end(order)));
        QVERIFY(claims.contains("\"timezone\":\"Europe/London\""));
        // JSON also allows a slash to be written with a backslash before it, which would parse the
        // same but change the signed bytes.
        QVERIFY(!claims.contains("\\/"));
        QVERIFY(object.value("iat").isDouble());
    }

    void partsAreBase64UrlWithoutPadding()
    {
        for (int second = 0; second < 64; ++second) {
            ZarnRequestContext context = fixedContext();
            // Each added character takes two bytes in UTF-8, so the claims' length leaves
            // different remainders when divided by three, and the remainder decides whether
            // padding would be needed.
            context.subject += QString(second, QChar(u'\u00ff'));  // varies the length and the bytes
            // The counter moves the time on in milliseconds here, up to 63, despite its name.
            const QString token =
                ZarnRequestSigner::authorizationToken(context, kSecret, kFixedTime.addingSeconds(second * 0.001));
            QCOMPARE(partsOf(token).size(), 3);
            QVERIFY2(!token.contains(QLatin1Char('+')) && !token.contains(QLatin1Char('/')) && !token.contains(QLatin1Char('=')),
                     qPrintable(token));
        }
    }

    void theSameInputsGiveTheSameTokenAndALaterTimeAnotherOne()
    {
        const QString first = ZarnRequestSigner::authorizationToken(fixedContext(), kSecret, kFixedTime);
        QCOMPARE(ZarnRequestSigner::authorizationToken(fixedContext(), kSecret, kFixedTime), first);
        const QString later = ZarnRequestSigner::authorizationToken(fixedContext(), kSecret, kFixedTime.addingSeconds(1));
        QCOMPARE(partsOf(later)[0], partsOf(first)[0]);
        QVERIFY(partsOf(later)[1] != partsOf(first)[1]);
        QVERIFY(partsOf(later)[2] != partsOf(first)[2]);
        // The comma ends the match right after the number, so 1714551303.2500001 would not pass.
        QVERIFY(decodedPart(partsOf(later)[1]).contains("\"iat\":1714551303.25,"));
    }

    // Emptiness alone decides, with no minimum length: 31 bytes and even one byte are accepted.
    // The last row has size 1 though its content is a zero byte, so a check that treated the
    // secret as a C string would wrongly refuse it.
    void onlyAMissingOrEmptySecretIsRefused_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<bool>("refused");
        QTest::newRow("missing") << QByteArray() << true;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("1 byte") << QByteArray("z") << false;
        QTest::newRow("31 bytes") << kSecret.left(31) << false;
        QTest::newRow("a zero byte") << QByteArray(1, '\0') << false;
    }

    // Both outcomes are checked: returning a token fails the rows marked refused, and throwing
    // fails the others.
    void onlyAMissingOrEmptySecretIsRefused()
    {
        QFETCH(QByteArray, secret);
        QFETCH(bool, refused);
        try {
            const QString token = ZarnRequestSigner::authorizationToken(fixedContext(), secret, kFixedTime);
            QVERIFY2(!refused, "signed with an empty secret");
            QCOMPARE(partsOf(token).size(), 3);
            // An HMAC-SHA-256 result is 32 bytes long whatever the length of the secret.
            QCOMPARE(decodedPart(partsOf(token)[2]).size(), 32);
        } catch (const ZarnSigningSecretError& error) {
            QVERIFY2(refused, qPrintable(error.describe()));
            // Rewording the message must keep this name in it.
            QVERIFY(error.describe().contains(QStringLiteral("ZARN_PUBLIC_API_SECRET")));
        }
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnRequestSignerTest)
#include "tst_ZarnRequestSigner.moc"

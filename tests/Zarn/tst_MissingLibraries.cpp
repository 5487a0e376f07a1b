// zarn opens libcrypto and cmark-gfm when it first needs them. Here the loader
// finds broken stand-ins first (see CMakeLists.txt): a libcrypto without its
// functions and a cmark-gfm that is no library at all.

#include "Platform/OnDemandLibraryNames.h"
#include "Zarn/Common/MarkdownRenderer.h"
#include "Zarn/Common/MarkdownView.h"
#include "ZarnKit/Auth/Logto/LogtoCore.h"
#include "ZarnKit/Auth/Logto/LogtoJws.h"

#include "tests/support/LogCapture.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>
#include <stdexcept>

using Platform::LogFlag;
using ZarnKit::LogtoCore::IdTokenVerificationError;

namespace {

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString jsonPart(const QJsonObject& object)
{
    return base64url(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

class MissingLibrariesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { log_ = ZarnTest::LogCapture::install(); }

    void anIdTokenIsRefusedNamingTheLibrary()
    {
        const double now = 1'800'000'000;
        const QString token = jsonPart({{"alg", "RS256"}, {"kid", "main"}}) + '.' +
                              jsonPart({{"iss", "https://id.example/oidc"},
                                        {"aud", "client"},
                                        {"sub", "alice"},
                                        {"iat", now - 10},
                                        {"exp", now + 3600}}) +
                              '.' + base64url(QByteArray(256, '\x5a'));
        ZarnKit::LogtoCore::JwkSet keys;
        keys.keys << QJsonObject{{"kty", "RSA"}, {"kid", "main"}, {"n", base64url(QByteArray(256, '\xc3'))}, {"e", "AQAB"}};
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                ZarnKit::LogtoCore::verifyIdToken(token, "https://id.example/oidc", "client", keys, now);
                QFAIL("an ID token that could not be checked was taken");
            } catch (const IdTokenVerificationError& error) {
                QCOMPARE(error.kind(), IdTokenVerificationError::Kind::invalidSignature);
                QVERIFY2(error.detail().contains(QLatin1String(Platform::Soname::crypto)), qPrintable(error.describe()));
            }
        }
    }

    void randomValuesFailWhereTheyAreAskedFor_data()
    {
        QTest::addColumn<std::function<QString()>>("generate");
        QTest::newRow("state") << std::function<QString()>(&ZarnKit::LogtoCore::generateState);
        QTest::newRow("code verifier") << std::function<QString()>(&ZarnKit::LogtoCore::generateCodeVerifier);
    }

    void randomValuesFailWhereTheyAreAskedFor()
    {
        QFETCH(std::function<QString()>, generate);
        try {
            const QString value = generate();
            QFAIL(qPrintable(QStringLiteral("a random value without a random source: ") + value));
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1String(Platform::Soname::crypto)), error.what());
        }
    }

    // The text as it is written, short or long (on a worker), and one log
    // line however often it tries.
    void markdownShowsThePlainTextAndIsLoggedOnce()
    {
        Zarn::MarkdownView view;
        view.setMarkdownText(QStringLiteral("Short *text*\nand <b>more</b>.\n\nNext."));
        QVERIFY(!view.isRendering());
        QCOMPARE(view.renderedHtml(),
                 QStringLiteral("<p>Short *text*<br>and &lt;b&gt;more&lt;/b&gt;.</p><p>Next.</p>"));
        QCOMPARE(view.document()->toPlainText(), QStringLiteral("Short *text*\nand <b>more</b>.\nNext."));

        QSignalSpy rendered(&view, &Zarn::MarkdownView::renderedChanged);
        const QString longText = QStringLiteral("Long text. ").repeated(1000);
        view.setMarkdownText(longText);
        QVERIFY(view.isRendering());
        rendered.clear();
        QVERIFY(rendered.wait());
        QCOMPARE(view.renderedHtml(), QStringLiteral("<p>") + longText + QStringLiteral("</p>"));

        QCOMPARE(Zarn::MarkdownRenderer::html(QStringLiteral("# Title")), QStringLiteral("<p># Title</p>"));
        const QString line = QStringLiteral("Markdown is not rendered: Cannot load %1").arg(QLatin1String(Platform::Soname::cmarkGfm));
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Markdown is not rendered")), 1);
        QCOMPARE(log_->count(LogFlag::error, line), 1);
    }

private:
    std::shared_ptr<ZarnTest::LogCapture> log_;
};

QTEST_MAIN(MissingLibrariesTest)
#include "tst_MissingLibraries.moc"

// zarn opens cmark-gfm when it first needs it. Here the loader finds a broken
// stand-in first (see CMakeLists.txt): a cmark-gfm that is no library at all.

#include "Platform/OnDemandLibraryNames.h"
#include "Zarn/Common/MarkdownRenderer.h"
#include "Zarn/Common/MarkdownView.h"

#include "tests/support/LogCapture.h"

#include <QtTest>

using Platform::LogFlag;

class MissingLibrariesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { log_ = ZarnTest::LogCapture::install(); }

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

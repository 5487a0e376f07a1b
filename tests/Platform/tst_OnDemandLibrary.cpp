/*
 * Checks a loader that opens a shared library by name at run time and fills function pointers from
 * it, with the cmark-gfm libraries as real targets. The cmark header serves only for types:
 * decltype names each function without using it, so the linker needs no symbol. The cases cover a
 * resolve whose functions are then called, two ways to fail that must leave the pointers null, and
 * one loader shared by several threads.
 */
#include "Platform/OnDemandLibrary.h"
#include "Platform/OnDemandLibraryNames.h"

#include <QtTest>

#include <cmark-gfm.h>

#include <cstdlib>

#include <thread>
#include <vector>

using Platform::OnDemandLibrary;

class tst_OnDemandLibrary : public QObject {
    Q_OBJECT

private slots:
    void resolvesFunctionsThatWork();
    void missingPiecesLeaveThePointers_data();
    void missingPiecesLeaveThePointers();
    void opensOnceFromManyThreads();
};

// This test links no Markdown library: it comes only through the loader.
constexpr const char* kMarkdown = Platform::Soname::cmarkGfm;

void tst_OnDemandLibrary::resolvesFunctionsThatWork()
{
    OnDemandLibrary markdown(kMarkdown);
    decltype(&cmark_version) version = nullptr;
    decltype(&cmark_markdown_to_html) toHtml = nullptr;
    QVERIFY2(markdown.resolve(std::pair{&version, "cmark_version"}, std::pair{&toHtml, "cmark_markdown_to_html"}),
             qPrintable(markdown.errorString()));
    QVERIFY(version() > 0);
    const QByteArray text("*zarn*");
    char* html = toHtml(text.constData(), size_t(text.size()), CMARK_OPT_DEFAULT);
    QCOMPARE(QByteArray(html), QByteArray("<p><em>zarn</em></p>\n"));
    // cmark hands over a buffer from its default allocator, which is malloc's, so the caller must
    // release it with free.
    std::free(html);
}

void tst_OnDemandLibrary::missingPiecesLeaveThePointers_data()
{
    QTest::addColumn<QByteArray>("soname");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("why");
    QTest::newRow("no such library") << QByteArray("libzarn-absent.so.7") << QByteArray("cmark_version")
                                     << QStringLiteral("Cannot load libzarn-absent.so.7: ");
    QTest::newRow("no such function") << QByteArray(kMarkdown) << QByteArray("zarn_absent")
                                      << QStringLiteral("%1 has no zarn_absent: ").arg(QLatin1String(kMarkdown));
}

void tst_OnDemandLibrary::missingPiecesLeaveThePointers()
{
    QFETCH(QByteArray, soname);
    QFETCH(QByteArray, function);
    QFETCH(QString, why);
    OnDemandLibrary library(soname.constData());
    decltype(&cmark_version) present = nullptr;
    decltype(&cmark_version) requested = nullptr;
    // In the second row cmark_version does exist, so storing each pointer as it is found would set
    // present before the other lookup fails.
    QVERIFY(!library.resolve(std::pair{&present, "cmark_version"}, std::pair{&requested, function.constData()}));
    QVERIFY(!present);
    QVERIFY(!requested);
    QVERIFY2(library.errorString().startsWith(why), qPrintable(library.errorString()));
}

void tst_OnDemandLibrary::opensOnceFromManyThreads()
{
    OnDemandLibrary extensions(Platform::Soname::cmarkGfmExtensions);
    std::vector<std::thread> threads;
    std::atomic<int> loaded = 0;
    for (int index = 0; index < 8; ++index)
        threads.emplace_back([&] { loaded += extensions.load() ? 1 : 0; });
    // Joining comes before the count is read and before extensions, which the threads hold by
    // reference, goes out of scope.
    for (auto& thread : threads) thread.join();
    QCOMPARE(loaded.load(), 8);
}

QTEST_GUILESS_MAIN(tst_OnDemandLibrary)
#include "tst_OnDemandLibrary.moc"

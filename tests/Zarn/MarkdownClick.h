#pragma once

#include "Zarn/Common/MarkdownView.h"

#include <QTextDocument>
#include <QtTest>

namespace ZarnTest {

// Clicks the first occurrence of `text` in a shown Markdown view, once it shows.
inline void clickText(Zarn::MarkdownView& view, const QString& text)
{
    // The text is there once its document is built.
    QTRY_VERIFY(!view.isRendering());
    QTextCursor cursor = view.document()->find(text);
    QVERIFY2(!cursor.isNull(), qPrintable(text));
    cursor.setPosition(cursor.selectionStart() + 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(cursor).center());
}

}  // namespace ZarnTest

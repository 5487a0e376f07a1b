#pragma once

#include "Zarn/Common/MarkdownView.h"

#include <QTextDocument>
#include <QtTest>

namespace ZarnTest {

// Clicks the first occurrence of `text` in a shown Markdown view.
inline void clickText(Zarn::MarkdownView& view, const QString& text)
{
    QTextCursor cursor = view.document()->find(text);
    QVERIFY2(!cursor.isNull(), qPrintable(text));
    cursor.setPosition(cursor.selectionStart() + 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(cursor).center());
}

}  // namespace ZarnTest

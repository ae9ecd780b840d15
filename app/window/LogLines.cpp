/*
 * Writes the operator log into a QTextDocument as one coloured paragraph per line. Trimming starts
 * from the second paragraph, so the first line always stays.
 */
#include "LogLines.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

QString LogLines::stamp(const QTime &time)
{
    return time.toString(QStringLiteral("[hh:mm:ss.zzz] "));
}

QColor LogLines::color(bool bError)
{
    return bError ? QColor(255, 0, 0) : QColor(255, 255, 255);
}

void LogLines::append(QTextDocument *doc, const QString &line, bool bError)
{
    QTextCharFormat format;
    format.setForeground(color(bError));
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // A fresh document already has one empty paragraph: the first line goes there.
    if (!doc->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(line, format);
}

void LogLines::trim(QTextDocument *doc, int maxLines)
{
    while (doc->blockCount() > maxLines && doc->blockCount() > 1) {
        // Block 1 is selected through to the start of block 2, so its text and its paragraph break
        // go together. For example, 1001 blocks become 1000 after one pass.
        QTextCursor cursor(doc->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        if (!cursor.hasSelection()) {   // line 1 is the last one
            cursor.movePosition(QTextCursor::PreviousBlock);
            // The selection runs from the end of block 0 to the end of the document, so the break
            // before the last block goes too and no empty paragraph is left.
            cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
}

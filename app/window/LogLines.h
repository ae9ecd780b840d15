#pragma once

#include <QColor>
#include <QString>

class QTextDocument;
class QTime;

// Formatting and trimming of the operator log: one time-stamped, coloured
// paragraph per line, at most MAX_LINES paragraphs, the first line kept.
class LogLines
{
public:
    static constexpr int MAX_LINES = 1000;

    // "[hh:mm:ss.zzz] " for the given local time.
    static QString stamp(const QTime &time);
    // Red for errors, white otherwise.
    static QColor color(bool bError);
    // Appends line as a new paragraph in the line's colour.
    static void append(QTextDocument *doc, const QString &line, bool bError);
    // Drops line 1 (the oldest after the first) until at most maxLines remain.
    static void trim(QTextDocument *doc, int maxLines = MAX_LINES);
};

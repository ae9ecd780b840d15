#ifndef LINKTRACE_H
#define LINKTRACE_H

// The link's trace lines ("sorvik.link"), caught as they are written, from
// whichever thread writes them. Its per-byte lines ("sorvik.link.bytes"),
// when a test turns them on, pass through and are dropped.
//
// The link writes them on its receive thread as well as on the caller's.
// QtTest's own message handler keeps the messages a test expects
// (QTest::ignoreMessage) in a list without a lock, and removes an entry
// when its message comes: a receive thread's line walking that list while
// the test thread adds or removes an entry reads freed memory and corrupts
// the heap. The link tests therefore never use QTest::ignoreMessage for
// the link's lines; they look for them here. Every message of the process
// passes through one lock on its way here and on to QtTest's handler, so
// two threads are never inside QtTest's handler at once.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

class LinkTrace
{
public:
    // Starts catching; call it once QtTest logs (in initTestCase or later).
    LinkTrace();
    // Hands the messages back to the handler found at start.
    ~LinkTrace();
    LinkTrace(const LinkTrace &) = delete;
    LinkTrace &operator=(const LinkTrace &) = delete;

    // Forgets the lines caught so far.
    void clear();
    // The lines caught so far, as "items separated by blanks".
    QStringList lines() const;
    // Whether a caught line matches the whole expression.
    bool contains(const QRegularExpression &line) const;
    bool contains(const QString &line) const;
    // How many caught lines match the whole expression.
    int count(const QRegularExpression &line) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex; // m_lines
    QStringList m_lines;
};

#endif // LINKTRACE_H

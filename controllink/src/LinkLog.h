#ifndef LINKLOG_H
#define LINKLOG_H

#include <QLoggingCategory>

// "sorvik.link": connection, thread and transfer outcomes (on by default).
Q_DECLARE_LOGGING_CATEGORY(lcLink)
// "sorvik.link.bytes": every read, every byte parsed or sent, every
// acknowledgement (off by default; a running link produces thousands a second).
Q_DECLARE_LOGGING_CATEGORY(lcLinkBytes)

#endif // LINKLOG_H

/*
 * Defines both categories; the byte category drops debug messages unless enabled.
 */
#include "LinkLog.h"

Q_LOGGING_CATEGORY(lcLink, "sorvik.link")
Q_LOGGING_CATEGORY(lcLinkBytes, "sorvik.link.bytes", QtInfoMsg)

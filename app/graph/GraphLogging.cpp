/*
 * Defines the graph logging categories; the scroll category logs only warnings by default.
 */
#include "GraphLogging.h"

Q_LOGGING_CATEGORY(lcGraph, "sorvik.graph")
Q_LOGGING_CATEGORY(lcGraphScroll, "sorvik.graph.scroll", QtWarningMsg)

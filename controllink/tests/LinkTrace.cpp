#include "LinkTrace.h"

#include <cstring>

namespace {

// The one trace being caught, and the lock every message passes through.
std::recursive_mutex g_handlerMutex;
LinkTrace *g_active = nullptr;

bool isCategory(const char *category, const char *name)
{
    return category && std::strcmp(category, name) == 0;
}

QRegularExpression whole(const QRegularExpression &line)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(line.pattern()), line.patternOptions());
}

} // namespace

LinkTrace::LinkTrace()
{
    std::lock_guard<std::recursive_mutex> lock(g_handlerMutex);
    g_active = this;
    m_previous = qInstallMessageHandler(&LinkTrace::handle);
}

LinkTrace::~LinkTrace()
{
    std::lock_guard<std::recursive_mutex> lock(g_handlerMutex);
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

void LinkTrace::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Recursive: a handler further down may itself write a message.
    std::lock_guard<std::recursive_mutex> lock(g_handlerMutex);
    if (!g_active)
        return;
    // Per-byte lines, when a test turns them on, only pass through: thousands
    // a second would bury the output and the lines a test looks for.
    if (isCategory(context.category, "sorvik.link.bytes"))
        return;
    if (isCategory(context.category, "sorvik.link")) {
        std::lock_guard<std::mutex> lines(g_active->m_mutex);
        g_active->m_lines << message;
    }
    if (g_active->m_previous)
        g_active->m_previous(type, context, message);
}

void LinkTrace::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

QStringList LinkTrace::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LinkTrace::contains(const QRegularExpression &line) const
{
    return count(line) > 0;
}

bool LinkTrace::contains(const QString &line) const
{
    return contains(QRegularExpression(QRegularExpression::escape(line)));
}

int LinkTrace::count(const QRegularExpression &line) const
{
    const QRegularExpression exact = whole(line);
    int n = 0;
    for (const QString &l : lines())
        n += exact.match(l).hasMatch() ? 1 : 0;
    return n;
}

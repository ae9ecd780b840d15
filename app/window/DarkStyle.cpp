#include "DarkStyle.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStyle, "sorvik.style")

// Resource bundle made at build time from the python3-qdarkstyle files
// (Q_INIT_RESOURCE must name it from the global namespace).
static void registerStyleResources()
{
    Q_INIT_RESOURCE(darkstyle);
}

namespace {

QString loadStyleSheet()
{
    registerStyleResources();
    QFile file(QStringLiteral(":/qdarkstyle/style.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcStyle) << "style sheet resource missing:" << file.errorString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// Registered before main() runs, as every resource of the program.
const bool resourcesRegistered = (registerStyleResources(), true);

} // namespace

QString darkStyleSheet()
{
    Q_UNUSED(resourcesRegistered);
    static const QString sheet = loadStyleSheet();
    return sheet;
}
